// The client program driven as a user drives it, on a real X display: the real window, its
// real dialogs and the service named by ORVANE_SERVICE_SOCKET. Mouse clicks and key strokes go
// to the widgets as events; each state on screen is saved as a PNG.
//   drivehost <shots folder> <configuration to import> <key container> <password file> <go file>
//             [remove | inline <second configuration> <its password file>]
// Progress lines on standard output; "CONNECTED" waits for <go file> before disconnecting. With
// "remove", the imported configuration's file is deleted once connected: the window's notice of
// it is printed ("REMOVAL TOLD <text>") and closed, and the row must be gone after disconnecting.
// With "inline", a second configuration whose key is an inline container is imported after the
// first (the key dialog must not come up for it) and it is the one connected: at its password
// prompt the field is filled to its bound and one byte past it, each printed as
// "FIELD <bytes> BYTES TAKEN|REFUSED <note beside the field>", Enter is pressed on the refused one
// ("FIELD KEPT OPEN AT ENTER" when the prompt stays), and then the real password is typed.
// Exit code 0 when every step was seen, 2 when one did not come (the screen is saved as
// failed.png and what the modal window said is printed).
#include "mainwindow.h"
#include "secret_bounds.h"
#include "secret_wipe.h"
#include "selectcontainerdlg.h"
#include "startup.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QPointer>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

struct Step {
    const char* name;
    std::function<bool()> done; // polled until true; may act when it returns true
    int timeoutMs = 20000;
};

class Driver : public QObject {
public:
    Driver(MainWindow& window, QStringList args)
        : m_window(window), m_shots(args.value(0)), m_config(args.value(1)), m_container(args.value(2)),
          m_goFile(args.value(4)), m_remove(args.value(5) == QLatin1String("remove")),
          m_inline(args.value(5) == QLatin1String("inline")), m_inlineConfig(args.value(6))
    {
        m_password = readText(args.value(3));
        if (m_inline) {
            m_inlinePassword = readText(args.value(7));
            m_connectName = QFileInfo(m_inlineConfig).completeBaseName();
        }
        buildSteps();
        m_deadline = QDeadlineTimer(m_steps.front().timeoutMs);
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    ~Driver() override
    {
        secret::wipe(m_password);
        secret::wipe(m_inlinePassword);
    }

private:
    static QString readText(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static void say(const QString& line)
    {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }

    // Actions run from an event of their own: a click that opens a modal dialog returns only
    // when the dialog closes, and the steps go on polling from the dialog's event loop.
    static void later(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

    template <class T>
    static T* modal()
    {
        return qobject_cast<T*>(QApplication::activeModalWidget());
    }

    static void click(QAbstractButton* button)
    {
        QPointer<QAbstractButton> b(button);
        later([b] {
            if (b)
                QTest::mouseClick(b, Qt::LeftButton);
        });
    }

    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        strokes(edit, text);
    }

    // Key strokes of `text`; a letter beyond ASCII comes as a keyboard of its language sends it,
    // its key the upper-case letter (QTest's own strokes take ASCII only).
    static void strokes(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(widget, char(c.unicode()));
                continue;
            }
            const auto key = Qt::Key(c.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }

    // The row of `name`; by default the one connected.
    ConfigurationStatePtr row(const QString& name = QString()) const
    {
        for (const auto& c : m_window.configurations())
            if (c->baseName() == (name.isEmpty() ? m_connectName : name))
                return c;
        return {};
    }

    // The screen area holding every visible window, as the user sees it.
    bool shot(const QString& name)
    {
        QRect area;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->isMinimized())
                area = area.united(w->frameGeometry());
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || area.isEmpty())
            return false;
        area = area.adjusted(-8, -8, 8, 8).intersected(screen->geometry());
        const QPixmap pixels = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const bool saved = pixels.save(m_shots + QLatin1Char('/') + name + QStringLiteral(".png"));
        say(QStringLiteral("SHOT %1 %2").arg(name, saved ? QStringLiteral("saved") : QStringLiteral("failed")));
        return saved;
    }

    // Shown windows get a moment to be painted before they are photographed.
    bool settled(int ms = 400)
    {
        if (!m_settle.isValid())
            m_settle.start();
        if (m_settle.elapsed() < ms)
            return false;
        m_settle.invalidate();
        return true;
    }

    void buildSteps()
    {
        m_steps = {
            {"window shown",
             [this] {
                 if (!m_window.isVisible() || !QTest::qWaitForWindowExposed(&m_window, 50) || !settled())
                     return false;
                 shot(QStringLiteral("01-started"));
                 click(m_window.findChild<QPushButton*>(QStringLiteral("buttonImport")));
                 return true;
             }},
            {"configuration file chosen", [this] { return chooseFile(m_config, QStringLiteral("02-import-file")); }},
            {"key container named at import", [this] { return fillKeyDialog(QStringLiteral("03-import-key"), true); }},
            {"configuration listed",
             [this] {
                 const ConfigurationStatePtr c = row(QStringLiteral("office"));
                 if (QApplication::activeModalWidget() || !c || !c->connectButton || !c->connectButton->isVisible() ||
                     !settled())
                     return false;
                 shot(QStringLiteral("04-imported"));
                 if (m_inline)
                     click(m_window.findChild<QPushButton*>(QStringLiteral("buttonImport")));
                 else
                     click(c->connectButton);
                 return true;
             }},
        };
        if (m_inline)
            addInlineSteps();
        else
            m_steps.push_back({"key password given at connect",
                               [this] { return fillKeyDialog(QStringLiteral("05-connect-password"), false); }});
        m_steps.insert(m_steps.end(), {
            {"connected",
             [this] {
                 const ConfigurationStatePtr c = row();
                 if (!c || c->state != ConfigurationState::Connected || QApplication::activeModalWidget() || !settled(1500))
                     return false;
                 shot(QStringLiteral("06-connected"));
                 say(QStringLiteral("CONNECTED"));
                 return true;
             },
             40000},
        });
        if (m_remove) {
            m_steps.push_back({"configuration file removed", [this] {
                                   const ConfigurationStatePtr c = row();
                                   return c && QFile::remove(c->file.absoluteFilePath());
                               }});
            m_steps.push_back({"removal told", [this] {
                                   auto* box = modal<QMessageBox>();
                                   if (!box || !box->isVisible() || !settled())
                                       return false;
                                   shot(QStringLiteral("06-removed"));
                                   say(QStringLiteral("REMOVAL TOLD ") + box->text());
                                   click(box->buttons().value(0));
                                   return true;
                               }});
        }
        m_steps.insert(m_steps.end(), {
            {"go-ahead to disconnect",
             [this] {
                 if (!QFile::exists(m_goFile))
                     return false;
                 click(row()->connectButton);
                 return true;
             },
             60000},
            {"disconnected",
             [this] {
                 const ConfigurationStatePtr c = row();
                 // A removed configuration's row goes with its connection.
                 const bool ended = m_remove ? !c && !QApplication::activeModalWidget()
                                             : c && c->state == ConfigurationState::Idle;
                 if (!ended || !settled(800))
                     return false;
                 shot(QStringLiteral("07-disconnected"));
                 if (m_remove)
                     say(QStringLiteral("ROW GONE"));
                 say(QStringLiteral("DISCONNECTED"));
                 QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
                 return true;
             }},
        });
    }

    // The file dialog of Import: the file's path is typed in, the screen is saved, and Enter pressed.
    bool chooseFile(const QString& file, const QString& shotName)
    {
        QFileDialog* d = modal<QFileDialog>();
        auto* edit = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || !d->isVisible())
            return false;
        if (edit->text() != file)
            type(edit, file);
        if (!settled())
            return false;
        shot(shotName);
        QPointer<QLineEdit> e(edit);
        later([e] {
            if (e)
                QTest::keyClick(e, Qt::Key_Return);
        });
        return true;
    }

    struct KeyPrompt {
        SelectContainerDlg* dialog = nullptr;
        QLineEdit* password = nullptr;
        QLabel* note = nullptr;
        QPushButton* ok = nullptr;
    };
    static KeyPrompt keyPrompt()
    {
        KeyPrompt p;
        p.dialog = modal<SelectContainerDlg>();
        if (!p.dialog || !p.dialog->isVisible())
            return {};
        p.password = p.dialog->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"));
        p.note = p.dialog->findChild<QLabel*>(QStringLiteral("m_passwordBound"));
        p.ok = p.dialog->findChild<QPushButton*>(QStringLiteral("m_okButton"));
        return p.password && p.note && p.ok ? p : KeyPrompt{};
    }

    // What the password field holds, as the user sees it judged: taken (OK can be clicked) or
    // refused, and the note beside it.
    static void sayField(const KeyPrompt& p)
    {
        say(QStringLiteral("FIELD %1 BYTES %2 %3")
                .arg(p.password->text().toUtf8().size())
                .arg(p.ok->isEnabled() ? QStringLiteral("TAKEN") : QStringLiteral("REFUSED"),
                     p.note->isVisible() ? p.note->text() : QString()));
    }

    // Import of her own configuration, whose key is inside it, and Connect of it: its password is
    // asked for at Connect, in a field bound to what her agent takes.
    void addInlineSteps()
    {
        m_steps.insert(m_steps.end(), {
            {"inline configuration file chosen",
             [this] { return chooseFile(m_inlineConfig, QStringLiteral("04-import-inline-file")); }},
            {"inline configuration listed without a key dialog",
             [this] {
                 if (modal<SelectContainerDlg>()) {
                     say(QStringLiteral("KEY DIALOG AT IMPORT"));
                     fail("inline configuration listed without a key dialog");
                     return false;
                 }
                 const ConfigurationStatePtr c = row();
                 if (QApplication::activeModalWidget() || !c || !c->connectButton || !c->connectButton->isVisible() ||
                     !settled())
                     return false;
                 shot(QStringLiteral("04-imported-inline"));
                 click(c->connectButton);
                 return true;
             }},
            // Far too many key strokes to type one by one through a field that lays its text out
            // anew at each: all but the last bytes are pasted, as from a password manager, and
            // the last are typed.
            {"password field at its bound",
             [this] {
                 const KeyPrompt p = keyPrompt();
                 if (!p.dialog)
                     return false;
                 say(QStringLiteral("KEY DIALOG TITLE ") + p.dialog->windowTitle());
                 say(QStringLiteral("KEY DIALOG NAMES ") + p.dialog->containerPath());
                 // Two bytes a letter.
                 const QString pasted(int(secretbounds::kContainerPassword - 2) / 2, QChar(0x0457));
                 QGuiApplication::clipboard()->setText(pasted);
                 p.password->setFocus();
                 p.password->clear();
                 QTest::keyClick(p.password, Qt::Key_V, Qt::ControlModifier);
                 QGuiApplication::clipboard()->clear();
                 strokes(p.password, QStringLiteral("12"));
                 sayField(p);
                 return true;
             }},
            {"password field one byte past its bound",
             [this] {
                 const KeyPrompt p = keyPrompt();
                 if (!p.dialog)
                     return false;
                 strokes(p.password, QStringLiteral("3"));
                 sayField(p);
                 QPointer<QLineEdit> e(p.password);
                 later([e] {
                     if (e)
                         QTest::keyClick(e, Qt::Key_Return);
                 });
                 return true;
             }},
            {"too long a password kept at Enter",
             [this] {
                 if (!settled())
                     return false;
                 const KeyPrompt p = keyPrompt();
                 if (!p.dialog)
                     return false; // the step times out: Enter took it
                 say(QStringLiteral("FIELD KEPT OPEN AT ENTER"));
                 shot(QStringLiteral("05-connect-too-long"));
                 type(p.password, m_inlinePassword);
                 return true;
             }},
            {"inline key password given at connect",
             [this] {
                 const KeyPrompt p = keyPrompt();
                 if (!p.dialog || p.password->text() != m_inlinePassword || !settled())
                     return false;
                 sayField(p);
                 shot(QStringLiteral("05-connect-password"));
                 click(p.ok);
                 return true;
             }},
        });
    }

    // The key container dialog: the container's path (at import) and its password are typed
    // in, the screen is saved, and OK is clicked.
    bool fillKeyDialog(const QString& shotName, bool withPath)
    {
        auto* d = modal<SelectContainerDlg>();
        if (!d || !d->isVisible())
            return false;
        auto* type_ = d->findChild<QComboBox*>(QStringLiteral("m_containerType"));
        auto* path = d->findChild<QComboBox*>(QStringLiteral("m_containerPath"));
        auto* password = d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"));
        if (!type_ || !path || !path->lineEdit() || !password)
            return false;
        if (withPath) {
            if (type_->currentIndex() != SelectContainerDlg::FileContainer)
                type_->setCurrentIndex(SelectContainerDlg::FileContainer);
            if (path->currentText() != m_container)
                type(path->lineEdit(), m_container);
        } else if (path->currentText() != m_container) {
            say(QStringLiteral("NOTE the key dialog shows \"%1\"").arg(path->currentText()));
        }
        if (password->text() != m_password)
            type(password, m_password);
        if (!settled())
            return false;
        shot(shotName);
        click(d->findChild<QPushButton*>(QStringLiteral("m_okButton")));
        return true;
    }

    void tick()
    {
        if (m_busy || m_index >= m_steps.size())
            return;
        m_busy = true;
        const Step& step = m_steps[m_index];
        if (step.done()) {
            say(QStringLiteral("STEP %1").arg(QString::fromLatin1(step.name)));
            if (++m_index < m_steps.size())
                m_deadline = QDeadlineTimer(m_steps[m_index].timeoutMs);
        } else if (m_deadline.hasExpired()) {
            fail(step.name);
        }
        m_busy = false;
    }

    void fail(const char* step)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_timer.stop();
        QString shown;
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = w->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(w))
                shown += QStringLiteral(": ") + box->text();
        }
        shot(QStringLiteral("failed"));
        say(QStringLiteral("FAIL %1 (modal window: %2)").arg(QString::fromLatin1(step), shown));
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
        // A modal dialog's own loop would hold the exit back.
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    }

    MainWindow& m_window;
    QString m_shots, m_config, m_container, m_password, m_goFile;
    bool m_remove = false;
    bool m_inline = false;
    QString m_inlineConfig, m_inlinePassword;
    QString m_connectName = QStringLiteral("office");
    bool m_failed = false;
    std::vector<Step> m_steps;
    size_t m_index = 0;
    bool m_busy = false;
    QDeadlineTimer m_deadline;
    QElapsedTimer m_settle;
    QTimer m_timer;
};

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() != 5 && !(args.size() == 6 && args[5] == QLatin1String("remove")) &&
        !(args.size() == 8 && args[5] == QLatin1String("inline"))) {
        std::fprintf(stderr, "usage: drivehost <shots> <configuration> <container> <password file> <go file> "
                             "[remove | inline <configuration> <password file>]\n");
        return 64;
    }
    setDefaultCredentialStore(std::make_shared<MemoryCredentialStore>());

    std::unique_ptr<Driver> driver;
    ClientStartOptions options;
    options.beforeEventLoop = [&](MainWindow& w) { driver = std::make_unique<Driver>(w, args); };
    const int code = runClient(1, argv, options);
    driver.reset();
    return code;
}
