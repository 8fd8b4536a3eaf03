#include "logfilterproxymodel.h"

#include <QFileSystemModel>

namespace {
// What follows a configuration's name in the logs of its connections: "-", the start's time
// stamp (yyyy_MM_dd_hh_mm_ss) and ".log", with ".zip" once archived.
const QString kLogTail = QStringLiteral("-[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}\\.log(\\.zip)?$");
} // namespace

void LogFilterProxyModel::setFilterExpression(const QRegularExpression& expression)
{
    m_expression = expression;
    invalidateFilter();
}

QRegularExpression LogFilterProxyModel::configurationPattern(const QString& name)
{
    // The whole name: "office.ovpn" takes none of branch-office.ovpn's logs.
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(name) + kLogTail);
}

QRegularExpression LogFilterProxyModel::configurationPattern(const QString& key, const QString& legacyName)
{
    QString pattern = QLatin1Char('^') + QRegularExpression::escape(key) + kLogTail;
    // Only the base name and a time stamp: "vpn" must not take the logs of vpn.kyiv.ovpn.
    if (!legacyName.isEmpty())
        pattern = QStringLiteral("(?:%1)|(?:^%2%3)").arg(pattern, QRegularExpression::escape(legacyName), kLogTail);
    return QRegularExpression(pattern);
}

QRegularExpression LogFilterProxyModel::allLogsPattern()
{
    return QRegularExpression(QStringLiteral(".*\\.(log|zip)$"));
}

bool LogFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (auto* fs = qobject_cast<QFileSystemModel*>(sourceModel()); fs && fs->isDir(index))
        return true;
    return m_expression.match(index.data(Qt::DisplayRole).toString()).hasMatch();
}
