// The client program driven as a user drives it, on a real X display: the real window, its
// real dialogs and the service named by ORVANE_SERVICE_SOCKET. Mouse clicks and key strokes go
// to the widgets as events; each state on screen is saved as a PNG.
//   drivehost <shots folder> <configuration to import> <key container> <password file> <go file> [remove]
// Progress lines on standard output; "CONNECTED" waits for <go file> before disconnecting. With
// "remove", the imported configuration's file is deleted once connected: the window's notice of
// it is printed ("REMOVAL TOLD <text>") and closed, and the row must be gone after disconnecting.
// Exit code 0 when every step was seen, 2 when one did not come (the screen is saved as
// failed.png and what the modal window said is printed).
#include "mainwindow.h"
#include "selectcontainerdlg.h"
#include "startup.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QPointer>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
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
          m_goFile(args.value(4)), m_remove(args.value(5) == QLatin1String("remove"))
    {
        QFile f(args.value(3));
        if (f.open(QIODevice::ReadOnly))
            m_password = QString::fromUtf8(f.readAll());
        buildSteps();
        m_deadline = QDeadlineTimer(m_steps.front().timeoutMs);
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

private:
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
        QTest::keyClicks(edit, text);
    }

    ConfigurationStatePtr row() const
    {
        for (const auto& c : m_window.configurations())
            if (c->baseName() == QLatin1String("office"))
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
            {"configuration file chosen",
             [this] {
                 QFileDialog* d = modal<QFileDialog>();
                 auto* edit = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                 if (!edit || !d->isVisible())
                     return false;
                 if (edit->text() != m_config)
                     type(edit, m_config);
                 if (!settled())
                     return false;
                 shot(QStringLiteral("02-import-file"));
                 QPointer<QLineEdit> e(edit);
                 later([e] {
                     if (e)
                         QTest::keyClick(e, Qt::Key_Return);
                 });
                 return true;
             }},
            {"key container named at import", [this] { return fillKeyDialog(QStringLiteral("03-import-key"), true); }},
            {"configuration listed",
             [this] {
                 const ConfigurationStatePtr c = row();
                 if (QApplication::activeModalWidget() || !c || !c->connectButton || !c->connectButton->isVisible() ||
                     !settled())
                     return false;
                 shot(QStringLiteral("04-imported"));
                 click(c->connectButton);
                 return true;
             }},
            {"key password given at connect", [this] { return fillKeyDialog(QStringLiteral("05-connect-password"), false); }},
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
        };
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
    if (args.size() != 5 && args.size() != 6) {
        std::fprintf(stderr, "usage: drivehost <shots> <configuration> <container> <password file> <go file> [remove]\n");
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
