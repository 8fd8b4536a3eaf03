#include "messageboxes.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

namespace {

// Messages in a box's text; those after them are in its details, which scroll.
constexpr qsizetype kInText = 8;
// A box that gathers a burst is written anew at most this often.
constexpr int kRefreshMs = 100;

// The messages of one box, each text once with the number of times it came.
struct Gathered {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QList<QPointer<QWidget>> parents; // the parent asked for, then its parents
    bool parentless = false;
    QStringList texts;
    QList<qsizetype> counts;
    QHash<QString, qsizetype> at;
    QList<qsizetype> shownCounts; // the counts as the box last showed them

    bool sameKind(QMessageBox::Icon i, const QString& t) const { return icon == i && title == t; }

    void add(const QString& text, qsizetype times = 1)
    {
        const auto found = at.constFind(text);
        if (found != at.constEnd()) {
            counts[*found] += times;
            return;
        }
        at.insert(text, texts.size());
        texts << text;
        counts << times;
    }

    // The nearest of the parents still there; null when none (or there was none).
    QWidget* parent() const
    {
        for (const QPointer<QWidget>& p : parents)
            if (p)
                return p;
        return nullptr;
    }

    QString entry(qsizetype i) const
    {
        return counts[i] == 1 ? texts[i] : QStringLiteral("%1 (×%2)").arg(texts[i]).arg(counts[i]);
    }

    // What came after the box last showed its messages, in a box of its own.
    Gathered unshown() const
    {
        Gathered rest;
        rest.icon = icon;
        rest.title = title;
        rest.parents = parents;
        rest.parentless = parentless;
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (const qsizetype later = counts[i] - (i < shownCounts.size() ? shownCounts[i] : 0); later > 0)
                rest.add(texts[i], later);
        return rest;
    }

    void fill(QMessageBox& box)
    {
        shownCounts = counts;
        QStringList shown, rest;
        for (qsizetype i = 0; i < texts.size(); ++i)
            (i < kInText ? shown : rest) << entry(i);
        QString text = shown.join(QStringLiteral("\n\n"));
        if (!rest.isEmpty()) {
            const QString more = QCoreApplication::translate("MessageBoxes", "Other messages (%1) are in the details.");
            text += QStringLiteral("\n\n") + more.arg(rest.size());
        }
        box.setText(text);
        if (!rest.isEmpty())
            box.setDetailedText(rest.join(QStringLiteral("\n\n")));
    }
};

class Boxes {
public:
    static Boxes& instance()
    {
        // Never destroyed: a box may outlive the application object at the process's end.
        static Boxes* boxes = new Boxes;
        return *boxes;
    }

    void show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
    {
        if (m_open && m_open->sameKind(icon, title)) {
            m_open->add(text);
            if (!m_refresh.isActive())
                m_refresh.start();
            return;
        }
        for (Gathered& g : m_waiting)
            if (g.sameKind(icon, title)) {
                g.add(text);
                return;
            }
        Gathered g;
        g.icon = icon;
        g.title = title;
        g.parentless = !parent;
        for (QWidget* p = parent; p; p = p->parentWidget())
            g.parents << p;
        g.add(text);
        m_waiting << std::move(g);
        if (!m_open)
            showNext();
    }

    QMessageBox* openBox() const { return m_box; }
    bool pending() const { return m_open || !m_waiting.isEmpty(); }

private:
    Boxes()
    {
        m_refresh.setSingleShot(true);
        m_refresh.setInterval(kRefreshMs);
        QObject::connect(&m_refresh, &QTimer::timeout, &m_context, [this] {
            if (m_open && m_box)
                m_open->fill(*m_box);
        });
    }

    void showNext()
    {
        while (!m_open && !m_waiting.isEmpty()) {
            Gathered g = m_waiting.takeFirst();
            QWidget* parent = g.parent();
            if (!parent && !g.parentless)
                continue; // its window is gone, and with it what the messages were about
            m_open = std::move(g);
            auto* box = new QMessageBox(m_open->icon, m_open->title, QString(), QMessageBox::Ok, parent);
            box->setTextFormat(Qt::PlainText);
            m_open->fill(*box);
            m_box = box;
            QObject::connect(box, &QDialog::finished, &m_context, [this, box] {
                if (m_box != box)
                    return;
                Gathered rest = m_open->unshown();
                m_box = nullptr;
                m_open.reset();
                m_refresh.stop();
                box->deleteLater();
                if (!rest.texts.isEmpty())
                    m_waiting.prepend(std::move(rest));
                showNext();
            });
            // Closed by its parent's end, not by the user: shown again on a parent still there.
            QObject::connect(box, &QObject::destroyed, &m_context, [this](QObject* gone) {
                if (m_box != gone || !m_open)
                    return;
                m_box = nullptr;
                m_refresh.stop();
                m_waiting.prepend(std::move(*m_open));
                m_open.reset();
                QTimer::singleShot(0, &m_context, [this] { showNext(); });
            });
            box->open();
        }
    }

    QObject m_context;
    QTimer m_refresh;
    std::optional<Gathered> m_open;
    QMessageBox* m_box = nullptr; // the box of m_open
    QList<Gathered> m_waiting;
};

} // namespace

namespace messageboxes {

void show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    Boxes::instance().show(parent, icon, title, text);
}

QMessageBox* openBox()
{
    return Boxes::instance().openBox();
}

bool pending()
{
    return Boxes::instance().pending();
}

void waitUntilRead()
{
    while (pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace messageboxes
