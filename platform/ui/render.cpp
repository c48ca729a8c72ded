#include "platform/ui/render.h"

#include <cmath>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"

namespace talvo::ui {

void renderInto(Graph& g, QImage& image, double scale) {
    g.update();
    detail::DrawList list;
    list.scheme = g.environment().colorScheme;
    list.startClip(Rect{0, 0, g.size().width, g.size().height});
    if (detail::Element* root = g.rootElement()) detail::drawElement(*root, list);
    image.fill(g.environment().colorScheme == ColorScheme::dark ? QColor(0, 0, 0) : QColor(255, 255, 255));
    detail::paint(list, image, scale);
}

QImage renderToImage(Graph& g, double scale) {
    g.update();
    QImage image(int(std::ceil(g.size().width * scale)), int(std::ceil(g.size().height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    renderInto(g, image, scale);
    return image;
}

bool writePng(Graph& g, const std::string& path, double scale) {
    return renderToImage(g, scale).save(QString::fromStdString(path), "PNG");
}

}  // namespace talvo::ui
