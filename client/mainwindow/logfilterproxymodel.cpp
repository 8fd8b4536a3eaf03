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
