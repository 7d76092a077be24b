#pragma once
// The per-user profile store: sections of integer and text settings that
// live between runs, in $XDG_CONFIG_HOME/Harnwell/<program>.conf (INI). Each
// call opens the store and a write is on disk when the call returns, so a
// second instance of the program reads it back.

#include <QString>

#include <memory>

#include <string>
#include <string_view>

class QSettings;

namespace app {

// The company key under which the program's settings are kept.
inline constexpr const char* kCompanyKey = "Harnwell";

// The stored integer, or `defaultValue` when the key is missing or its
// value is not a number.
int GetProfileInt(std::string_view section, std::string_view key, int defaultValue);
// The stored text, or `defaultValue` when the key is missing.
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue = {});
// False when the store could not be written.
bool WriteProfileInt(std::string_view section, std::string_view key, int value);
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

// The file that holds the store.
QString ProfileFilePath();

// Many writes at once (a page saving its settings): the store is read once
// and written to disk once, when the batch commits or ends, instead of at
// every write. Reads in this process see the batch's writes at once.
class ProfileBatch {
public:
    ProfileBatch();
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    void WriteProfileInt(std::string_view section, std::string_view key, int value);
    void WriteProfileString(std::string_view section, std::string_view key, std::string_view value);
    // Writes the file now; false when it could not be written.
    bool Commit();

private:
    std::unique_ptr<QSettings> m_store;
};

} // namespace app
