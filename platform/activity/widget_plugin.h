#ifndef TALVO_PLATFORM_ACTIVITY_WIDGET_PLUGIN_H
#define TALVO_PLATFORM_ACTIVITY_WIDGET_PLUGIN_H
/* The one entry point of a widget library, as the activity host loads it at run time.
 *
 * The host calls talvo_widget_entry(TALVO_WIDGET_INTERFACE_VERSION). A library that speaks
 * that version returns its table of functions; any other version gets NULL, and the host
 * reports the library as incompatible. Every request carries the version again, and a
 * library refuses to measure or draw a request of another version.
 *
 * A request names one presentation of one activity: its attributes type and the coded
 * attributes and content state that the activity service keeps (the library decodes them
 * with its own copy of the attribute types and draws a neutral presentation for content
 * it cannot read), the language and colour scheme to draw in, the wall time for timers
 * and a time in seconds for indeterminate motion. Sizes are in points; the canvas is
 * premultiplied 32-bit ARGB in native byte order, `scale` pixels per point.
 *
 * Plain C, so that the host and the library need not share a compiler or a standard
 * library. The strings are UTF-8 with their length given; nothing passed in is kept.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TALVO_WIDGET_INTERFACE_VERSION 1u
#define TALVO_WIDGET_ENTRY_SYMBOL "talvo_widget_entry"

enum TalvoWidgetPresentation {
    TALVO_WIDGET_LOCK_SCREEN = 0,
    TALVO_WIDGET_ISLAND_EXPANDED = 1,
    TALVO_WIDGET_ISLAND_COMPACT = 2,
    TALVO_WIDGET_ISLAND_MINIMAL = 3,
};

enum TalvoWidgetResult {
    TALVO_WIDGET_OK = 0,
    TALVO_WIDGET_INCOMPATIBLE_VERSION = 1,
    TALVO_WIDGET_UNSUPPORTED_TYPE = 2,    /* an attributes type the library does not draw */
    TALVO_WIDGET_BAD_REQUEST = 3,         /* unknown presentation, missing canvas ... */
    TALVO_WIDGET_BUFFER_TOO_SMALL = 4,    /* describe: `written` holds the size needed */
};

typedef struct TalvoWidgetText {
    const char* data;
    size_t size;
} TalvoWidgetText;

typedef struct TalvoWidgetRequest {
    uint32_t interfaceVersion;
    uint32_t presentation;          /* enum TalvoWidgetPresentation */
    TalvoWidgetText attributesType;
    TalvoWidgetText attributes;
    TalvoWidgetText contentState;
    TalvoWidgetText language;       /* "en", "ar" */
    uint32_t darkScheme;            /* 0 light, 1 dark */
    int64_t wallTimeNanoseconds;    /* since the Unix epoch */
    double motionSeconds;
    double width;                   /* points offered; the library may take less */
} TalvoWidgetRequest;

typedef struct TalvoWidgetSize {
    double width;
    double height;
} TalvoWidgetSize;

typedef struct TalvoWidgetCanvas {
    unsigned char* pixels;
    int32_t pixelWidth;
    int32_t pixelHeight;
    int32_t bytesPerLine;
    double scale;
} TalvoWidgetCanvas;

typedef struct TalvoWidgetInterface {
    uint32_t interfaceVersion;
    /* The size the presentation takes for the request. */
    int32_t (*measure)(const TalvoWidgetRequest* request, TalvoWidgetSize* size);
    /* Draws the presentation over the whole canvas (clear first: it may not cover it all). */
    int32_t (*draw)(const TalvoWidgetRequest* request, const TalvoWidgetCanvas* canvas);
    /* What the presentation shows, for assistive technology and tests: a JSON object
     * {"neutral": bool, "texts": [{"text", "x", "y", "width", "height", "lineCount"}],
     *  "images": [...names], "spinners": n} written into buffer (no terminating zero). */
    int32_t (*describe)(const TalvoWidgetRequest* request, char* buffer, size_t capacity, size_t* written);
} TalvoWidgetInterface;

typedef const TalvoWidgetInterface* (*TalvoWidgetEntry)(uint32_t hostInterfaceVersion);

#ifdef __cplusplus
}
#endif

#endif
