#include "app/profile_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace app {

namespace {

QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The application name is the executable's, as the store is kept per
// program; QCoreApplication takes it from the executable when nobody set
// it.
QString ApplicationName()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.isEmpty())
        name = QStringLiteral("sorvane");
    return name;
}

// $XDG_CONFIG_HOME/Harnwell/<program>.conf, in INI format. Named in full:
// QSettings would call an INI file "*.ini" on its own.
std::unique_ptr<QSettings> OpenStore()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + u'/' + QString::fromLatin1(kCompanyKey) + u'/' +
                         ApplicationName() + QStringLiteral(".conf");
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// "Section/Key". A '/' would open a subgroup, and a key of the numbered
// lists may hold ':' ';' '<' (the characters after '9'): QSettings escapes
// those in the file itself.
QString KeyPath(std::string_view section, std::string_view key)
{
    QString s = Q(section);
    QString k = Q(key);
    s.replace(u'/', u'_');
    k.replace(u'/', u'_');
    return s + u'/' + k;
}

} // namespace

int GetProfileInt(std::string_view section, std::string_view key, int defaultValue)
{
    const auto store = OpenStore();
    const QVariant value = store->value(KeyPath(section, key));
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue)
{
    const auto store = OpenStore();
    const QVariant value = store->value(KeyPath(section, key));
    if (!value.isValid())
        return std::string(defaultValue);
    // A text with a comma edited into the file by hand reads as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).toStdString();
    return value.toString().toStdString();
}

bool WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    const auto store = OpenStore();
    store->setValue(KeyPath(section, key), value);
    store->sync();
    return store->status() == QSettings::NoError;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    const auto store = OpenStore();
    store->setValue(KeyPath(section, key), Q(value));
    store->sync();
    return store->status() == QSettings::NoError;
}

QString ProfileFilePath()
{
    return OpenStore()->fileName();
}

ProfileBatch::ProfileBatch() : m_store(OpenStore()) {}

ProfileBatch::~ProfileBatch()
{
    Commit();
}

void ProfileBatch::WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    m_store->setValue(KeyPath(section, key), value);
}

void ProfileBatch::WriteProfileString(std::string_view section, std::string_view key,
                                      std::string_view value)
{
    m_store->setValue(KeyPath(section, key), Q(value));
}

bool ProfileBatch::Commit()
{
    m_store->sync();
    return m_store->status() == QSettings::NoError;
}

} // namespace app
