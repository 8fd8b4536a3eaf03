#include "zipviewerdlg.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfileinfo.h>

#include "configeditor.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QTemporaryFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

ZipViewerDlg::ZipViewerDlg(QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_buttons(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("ZipViewer"));
    setFixedSize(480, 240);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QCoreApplication::translate("ZipViewer", "Dialog"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_list->setObjectName(QStringLiteral("listWidget"));
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setOrientation(Qt::Horizontal);
    m_buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(m_list, 0, 0);
    grid->addWidget(m_buttons, 1, 0);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, &ZipViewerDlg::onLogCliked);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ZipViewerDlg::logChoosed);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_list->clear();
}

bool ZipViewerDlg::openArchive(const QString& path)
{
    m_archivePath = path;
    setWindowTitle(QFileInfo(path).fileName());
    m_list->clear();
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    m_list->addItems(zip.getFileNameList());
    zip.close();
    return true;
}

void ZipViewerDlg::onLogCliked(int row)
{
    if (row >= 0)
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
}

void ZipViewerDlg::logChoosed()
{
    if (QListWidgetItem* item = m_list->currentItem())
        m_chosenLog = item->text();
}

bool ZipViewerDlg::extractChosenLog(const QString& destination)
{
    if (m_chosenLog.isEmpty())
        return false;
    // The declared size decides before anything is written; an entry that claims less than it
    // holds is cut off by the same limit when read.
    QuaZip zip(m_archivePath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(m_chosenLog))
        return false;
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info) || info.uncompressedSize > quint64(kMaxEntrySize))
        return false;
    zip.close();
    return !JlCompress::extractFile(m_archivePath, m_chosenLog, destination).isEmpty();
}

void ChosenLogHandler::open(QWidget* parent, const QString& path) const
{
    auto showInViewer = [this](const QString& file) {
        viewer->showFile(file);
        viewer->setWindowModality(Qt::ApplicationModal);
        viewer->show();
    };
    if (QFileInfo(path).suffix() == QLatin1String("log")) {
        showInViewer(path);
        return;
    }
    ZipViewerDlg dialog(parent);
    if (!dialog.openArchive(path)) {
        showMessage(QCoreApplication::translate("MainWindow", "Cannot open archive with logs:") + QLatin1Char('\n') + path);
        return;
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    const bool accepted = runDialog ? runDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted || dialog.chosenLog().isEmpty())
        return;
    // Only the entry's file name goes into the template: the copy stays inside the temporary folder.
    QString name = QFileInfo(dialog.chosenLog()).fileName();
    if (name.isEmpty())
        name = QStringLiteral("log");
    QTemporaryFile temp(QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        showMessage(QCoreApplication::translate("MainWindow", "Cannot create temporary log file"));
        return;
    }
    temp.close();
    if (!dialog.extractChosenLog(temp.fileName())) {
        showMessage(QCoreApplication::translate("MainWindow", "Cannot extract log file from:") + QLatin1Char('\n') + path);
        return;
    }
    showInViewer(temp.fileName());
}
