#ifndef MYFONTLOADER_H
#define MYFONTLOADER_H

#include <QObject>
#include <QString>

#include <mutex>

// The three cuts of the application font family. Other values name no font.
typedef enum {
    EM_MYFONT_MEDIUM = 0,
    EM_MYFONT_BOLD = 1,
    EM_MYFONT_REGULAR = 2,
} EM_MYFONT_TYPE_t;

// The process-wide loader of the application fonts, read from "Font/"
// beside the executable. Each cut is registered with the font database once,
// at its first successful load; a cut whose load failed is tried again at the
// next call. Main thread only, as the font database requires; the lock
// guards only the creation and destruction of the instance.
class MyFontLoader : public QObject
{
    Q_OBJECT

public:
    static MyFontLoader *get_instance();
    static void destroy_instance();

    // The cut's font id, loading it first when needed; -1 when it cannot be
    // loaded or type names no cut.
    int load_font(EM_MYFONT_TYPE_t type);
    // Removes a loaded cut from the font database. True also for a cut that
    // is not loaded; false when removing fails or type names no cut.
    bool remove_font(EM_MYFONT_TYPE_t type);

    MyFontLoader(const MyFontLoader &) = delete;
    MyFontLoader &operator=(const MyFontLoader &) = delete;

private:
    MyFontLoader() = default;
    ~MyFontLoader() override;

    // The id field of a cut, or null for a value that names none.
    int *font_id(EM_MYFONT_TYPE_t type);

    int FontId_B = -1;
    int FontId_R = -1;
    int FontId_M = -1;

    static MyFontLoader *_Self;
    static std::mutex _mutex;
};

#endif // MYFONTLOADER_H
