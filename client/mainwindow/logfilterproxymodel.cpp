#include "logfilterproxymodel.h"

#include <QFileSystemModel>

void LogFilterProxyModel::setFilterExpression(const QRegularExpression& expression)
{
    m_expression = expression;
    invalidateFilter();
}

QRegularExpression LogFilterProxyModel::configurationPattern(const QString& baseName)
{
    return QRegularExpression(QRegularExpression::escape(baseName) + QStringLiteral(".*\\.(log|zip)$"));
}

QRegularExpression LogFilterProxyModel::configurationPattern(const QString& key, const QString& legacyName)
{
    QString pattern = QRegularExpression::escape(key) + QStringLiteral(".*\\.(log|zip)$");
    // Only the base name and a time stamp: "vpn" must not take the logs of vpn.kyiv.ovpn.
    if (!legacyName.isEmpty())
        pattern = QStringLiteral("(?:%1)|(?:^%2-[0-9]{4}_[0-9_]*\\.log(\\.zip)?$)")
                      .arg(pattern, QRegularExpression::escape(legacyName));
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
