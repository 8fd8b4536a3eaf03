#include "secretbound.h"

#include "secret_wipe.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

SecretBound::SecretBound(QLineEdit* field, QLabel* note, qsizetype bytes)
    : QObject(field), m_field(field), m_note(note), m_bytes(bytes)
{
    // Qt's own bound counts characters and cuts silently: the bytes are counted here instead.
    field->setMaxLength(32767);
    if (m_note) {
        m_note->setTextFormat(Qt::PlainText);
        m_note->hide();
    }
    connect(field, &QLineEdit::textChanged, this, &SecretBound::update);
    update();
}

void SecretBound::setBound(qsizetype bytes)
{
    m_bytes = bytes;
    update();
}

bool SecretBound::fits() const
{
    return !m_field || secret::utf8Bytes(m_field->text()) <= m_bytes;
}

QString SecretBound::note(qsizetype used, qsizetype bytes)
{
    const qsizetype left = bytes - used;
    if (left < 0)
        return QCoreApplication::translate("SecretBound", "Too long by %1 bytes: it would not be taken whole").arg(-left);
    // Told once she nears the bound: from half of a short one, in the last 64 bytes of a long one.
    if (used * 2 < bytes && left > 64)
        return {};
    return QCoreApplication::translate("SecretBound", "Bytes left: %1").arg(left);
}

void SecretBound::update()
{
    if (!m_field)
        return;
    const qsizetype used = secret::utf8Bytes(m_field->text());
    if (m_note) {
        const QString text = note(used, m_bytes);
        m_note->setText(text);
        m_note->setVisible(!text.isEmpty());
    }
    const bool fits = used <= m_bytes;
    if (fits != m_fits) {
        m_fits = fits;
        emit fitChanged(fits);
    }
}
