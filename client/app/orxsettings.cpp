/*
 * Passes one in-memory settings map to and from the storage it was given.
 */
#include "orxsettings.h"

namespace {
const int kEventContainerType =
    qRegisterMetaType<IORXEventInformant::EventDataContainer>("IORXEventInformant::EventDataContainer");
}

ORXSettings::ORXSettings(IORXVariantMapStorage* storage, QObject* parent) : QObject(parent), m_storage(storage)
{
    Q_ASSERT(storage);
    (void)kEventContainerType;
}

bool ORXSettings::load()
{
    // A failed load may still have changed the map: ORXXmlFileStorage adds the stored proxy
    // password regardless.
    if (!m_storage->load(m_values))
        return false;
    emit valuesChanged(m_values.keys());
    return true;
}

bool ORXSettings::save()
{
    return m_storage->save(m_values);
}
