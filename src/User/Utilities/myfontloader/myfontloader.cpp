/*
 * Loads three bundled font files into the application font database on demand and keeps each
 * returned id in its own member, where -1 is treated as not loaded. load_font() adds a font only
 * while its id is -1, remove_font() unloads it and resets the id, and the destructor unloads all
 * three. One instance is shared through get_instance() and destroy_instance() under a mutex.
 */
#include "myfontloader.h"

#include "logutilities.h"

#include <QCoreApplication>
#include <QFontDatabase>

#define FONT_LOG() LOG_RECORD("User/Utilities/myfontloader")

namespace {

struct Cut
{
    const char *file;    // below the program folder
    const char *logName; // the name the log shows for the file
    const char *label;   // printf-style, with the id
};

const Cut &cut(EM_MYFONT_TYPE_t type)
{
    static const Cut cuts[] = {
        {"/Font/SourceHanSansCN-Medium.otf", "Font/PINGFANG MEDIUM.TTF", "FontId_M:%d"},
        {"/Font/SourceHanSansCN-Bold.otf", "Font/PINGFANG BOLD.TTF", "FontId_B:%d"},
        {"/Font/SourceHanSansCN-Regular.otf", "Font/PingFang Regular.otf", "FontId_R:%d"},
    };
    // type is used directly as the row index.
    return cuts[type];
}

} // namespace

MyFontLoader *MyFontLoader::_Self = nullptr;
std::mutex MyFontLoader::_mutex;

MyFontLoader *MyFontLoader::get_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        _Self = new MyFontLoader;
    return _Self;
}

void MyFontLoader::destroy_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    FONT_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

MyFontLoader::~MyFontLoader()
{
    remove_font(EM_MYFONT_MEDIUM);
    remove_font(EM_MYFONT_BOLD);
    remove_font(EM_MYFONT_REGULAR);
}

int *MyFontLoader::font_id(EM_MYFONT_TYPE_t type)
{
    switch (type) {
    case EM_MYFONT_MEDIUM:
        return &FontId_M;
    case EM_MYFONT_BOLD:
        return &FontId_B;
    case EM_MYFONT_REGULAR:
        return &FontId_R;
    }
    // Reached only for a value outside the three cases; load_font() then returns -1 and
    // remove_font() returns false.
    return nullptr;
}

int MyFontLoader::load_font(EM_MYFONT_TYPE_t type)
{
    int *id = font_id(type);
    if (!id)
        return -1;
    const QString folder = QCoreApplication::applicationDirPath();
    // addApplicationFont() returns -1 on failure, so a failed load is tried again on the next
    // call.
    if (*id == -1) {
        *id = QFontDatabase::addApplicationFont(folder + QLatin1String(cut(type).file));
        // The log shows logName, not the path actually loaded.
        qDebug() << folder + QLatin1String(cut(type).logName);
    }
    // The id is logged on every call, whether or not this call loaded it.
    qDebug(cut(type).label, *id);
    return *id;
}

bool MyFontLoader::remove_font(EM_MYFONT_TYPE_t type)
{
    int *id = font_id(type);
    if (!id)
        return false;
    // A font never loaded, or whose load failed, counts as already removed.
    if (*id == -1)
        return true;
    qDebug("Remove %s", qPrintable(QString::asprintf(cut(type).label, *id)));
    // A failed removal keeps the id, so a later call can try again.
    if (!QFontDatabase::removeApplicationFont(*id))
        return false;
    *id = -1;
    return true;
}
