#include "app/resources.h"

#include <mutex>

// Generated at configure time from resources/*.qrc (app/CMakeLists.txt).
void SorvaneRegisterResources();

namespace app {

void InitResources()
{
    static std::once_flag once;
    std::call_once(once, [] { SorvaneRegisterResources(); });
}

QString LayoutPath(const char* name)
{
    InitResources();
    return QStringLiteral(":/layouts/") + QString::fromLatin1(name) + QStringLiteral(".layout");
}

} // namespace app
