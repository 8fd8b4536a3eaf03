#pragma once
// The client's settings map and the storage interface behind it.
//
// Values loaded from a storage come back as text (QString or QStringList): readers convert
// (toBool, toInt, toString, toStringList) and never look at the variant type.
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>

class IORXConnectionObject {
public:
    // The object that implements the interface, for connecting to its signals.
    virtual QObject* connectionObject() = 0;
};

class IORXEventInformant : public IORXConnectionObject {
public:
    // Key 1: int kind of the event; key 2: QString message.
    using EventDataContainer = QMap<int, QVariant>;
    enum EventKey { EventKind = 1, EventMessage = 2 };
    enum EventKindValue { SettingsFileFailure = 2 };

    virtual void eventAppeared(IORXEventInformant::EventDataContainer data) = 0;
};

class IORXVariantMapStorage : public IORXEventInformant {
public:
    virtual bool load(QMap<QString, QVariant>& map) = 0;
    virtual bool save(const QMap<QString, QVariant>& map) = 0;
};

#define IORXVariantMapStorage_iid "IORXVariantMapStorage"
Q_DECLARE_INTERFACE(IORXVariantMapStorage, IORXVariantMapStorage_iid)
Q_DECLARE_METATYPE(IORXEventInformant::EventDataContainer)

class ORXSettings : public QObject {
    Q_OBJECT
public:
    // The storage is not owned and must outlive this object.
    explicit ORXSettings(IORXVariantMapStorage* storage, QObject* parent = nullptr);

    // Adds and replaces entries from the storage; on success announces every name in the map.
    bool load();
    bool save();
    QMap<QString, QVariant>& values() { return m_values; }
    const QMap<QString, QVariant>& values() const { return m_values; }

signals:
    void valuesChanged(QStringList names);

public slots:
    virtual void showDialog() {}

private:
    QMap<QString, QVariant> m_values;
    IORXVariantMapStorage* m_storage;
};
