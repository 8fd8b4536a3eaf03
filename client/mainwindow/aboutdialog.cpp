/*
 * Builds the whole window in the constructor, with picture and texts in a light panel and the OK
 * button below it. A click on the manual link leads to openUserManual(), which looks for the file
 * only then and reports failure through the callback given to the constructor. That callback must
 * be callable, as it is invoked without a test. The window's own texts and the two manual messages
 * use different translation contexts.
 */
#include "aboutdialog.h"

#include "executabledir.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QString trAbout(const char* text)
{
    // The context must match the one in the QT_TRANSLATE_NOOP marks below; without a match
    // translate() returns the source text.
    return QCoreApplication::translate("ORXAbout", text);
}

// The parent widget owns the label and the layout only places it. Callers use the returned pointer
// for further settings, such as link handling.
QLabel* addLabel(QWidget* parent, QLayout* layout, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}
} // namespace

QString AboutDialog::defaultManualPath()
{
    // The file name is joined on directly, so executableDir() has to end with a separator.
    return QString::fromStdString(executableDir()) + QStringLiteral("Керівництво користувача.pdf");
}

AboutDialog::AboutDialog(QWidget* parent, const QString& manualPath, std::function<void(const QString&)> showMessage)
    : QDialog(parent), m_manualPath(manualPath), m_showMessage(std::move(showMessage))
{
    setObjectName(QStringLiteral("ORXAbout"));
    resize(607, 280);
    // Minimum and maximum height are equal, so only the width can change, from 500 to 607.
    setMinimumSize(500, 280);
    setMaximumSize(607, 280);
    setSizeGripEnabled(false);
    setWindowIcon(QIcon(QStringLiteral(":/images/main.ico")));
    setWindowTitle(trAbout(QT_TRANSLATE_NOOP("ORXAbout", "About")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* outer = new QVBoxLayout(this);
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setStyleSheet(QStringLiteral("background-color: rgb(245, 245, 245)"));
    outer->addWidget(widget);
    auto* row = new QHBoxLayout(widget);
    auto* picture = new QLabel(widget);
    picture->setObjectName(QStringLiteral("label"));
    picture->setPixmap(QPixmap(QStringLiteral(":/images/main.png")));
    picture->setScaledContents(true);
    picture->setMinimumSize(128, 128);
    picture->setMaximumSize(256, 256);
    row->addWidget(picture);
    auto* texts = new QVBoxLayout;
    row->addLayout(texts);
    addLabel(widget, texts, "label_2",
             QStringLiteral("<span style=\"font-size:14pt; font-weight:600;\">%1</span>").arg(trAbout(QT_TRANSLATE_NOOP("ORXAbout", "Orvane-VPN Client"))));
    auto* versionRow = new QHBoxLayout;
    texts->addLayout(versionRow);
    addLabel(widget, versionRow, "m_version_2",
             QStringLiteral("<span style=\"font-size:10pt;\">%1</span>").arg(trAbout(QT_TRANSLATE_NOOP("ORXAbout", "Version:"))));
    m_version = addLabel(widget, versionRow, "m_version", QCoreApplication::applicationVersion());
    // QLabel guesses the format by default; plain text keeps markup characters in a version string
    // from being read as HTML.
    m_version->setTextFormat(Qt::PlainText);
    addLabel(widget, texts, "label_4",
             QStringLiteral("<span style=\"font-size:10pt;\">%1</span>").arg(trAbout(QT_TRANSLATE_NOOP("ORXAbout", "© Orvane, 2019–2026"))));
    addLabel(widget, texts, "label_5",
             QStringLiteral("<span style=\"font-size:10pt;\">%1</span>")
                 .arg(trAbout(QT_TRANSLATE_NOOP("ORXAbout", "Client application of the system of cryptographic protection of "
                                                       "communication channels &quot;Orvane-VPN&quot;"))));
    addLabel(widget, texts, "label_7", QStringLiteral("<a href=\"https://orvane.example\">orvane.example</a>"))
        ->setOpenExternalLinks(true);
    addLabel(widget, texts, "label_6", QStringLiteral("<a href=\"mailto:support@orvane.example\">support@orvane.example</a>"))
        ->setOpenExternalLinks(true);

    const QUrl manualUrl = QUrl::fromLocalFile(m_manualPath);
    // Percent-encoding turns the path into ASCII (a space becomes %20), and HTML escaping then
    // fits it to the attribute. Both values go into one arg() call, so escapes such as %20 are not
    // taken for place markers.
    m_manual = addLabel(widget, texts, "m_openUserManual",
                        QStringLiteral("<p><a href=\"%1\"><span style=\"font-size:10pt; text-decoration: underline; "
                                       "color:#0000ff;\">%2</span></a></p>")
                            .arg(QString::fromLatin1(manualUrl.toEncoded(QUrl::FullyEncoded)).toHtmlEscaped(),
                                 trAbout(QT_TRANSLATE_NOOP("ORXAbout", "Open user manual")).toHtmlEscaped()));
    m_manual->setStyleSheet(QStringLiteral("color: #0000ff"));
    // With external links on, QLabel would open the address itself and not emit linkActivated, so
    // openUserManual() would not run and failures would go unreported.
    m_manual->setOpenExternalLinks(false);
    connect(m_manual, &QLabel::linkActivated, this, [this] { openUserManual(); });

    auto* ok = new QPushButton(trAbout(QT_TRANSLATE_NOOP("ORXAbout", "OK")), this);
    ok->setObjectName(QStringLiteral("buttonOk"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(ok, 0, Qt::AlignRight);
}

void AboutDialog::openUserManual()
{
    if (!QFileInfo::exists(m_manualPath)) {
        m_showMessage(QCoreApplication::translate("MainWindow", "Cannot find user manual"));
        return;
    }
    // True means that the desktop took the request, not that a viewer managed to show the manual.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_manualPath)))
        m_showMessage(QCoreApplication::translate("MainWindow", "Cannot open user manual"));
}
