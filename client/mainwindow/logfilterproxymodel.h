#pragma once
// File-name filter of the open-log dialog: folders always show, files when their name matches.
#include <QRegularExpression>
#include <QSortFilterProxyModel>

class LogFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setFilterExpression(const QRegularExpression& expression);
    // Logs and archives of the connections of one configuration kept under `name`: the whole
    // name, taken literally, then "-", the time stamp and ".log" (".log.zip").
    static QRegularExpression configurationPattern(const QString& name);
    // Those of a configuration kept under `key`, and the logs earlier builds wrote under
    // `legacyName` (its base name then) when it is not empty.
    static QRegularExpression configurationPattern(const QString& key, const QString& legacyName);
    static QRegularExpression allLogsPattern();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QRegularExpression m_expression{QStringLiteral(".*")};
};
