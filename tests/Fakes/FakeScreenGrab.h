#pragma once

#include "Platform/ScreenGrab.h"

#include <functional>

// Displays and pictures set by the test; records every grab asked for.
class FakeScreenGrab final : public ScreenGrab {
public:
    struct Request {
        Display display;
        QRectF source;
        QSize output;
    };

    bool access = true;
    bool grantOnRequest = false;
    int accessRequests = 0;
    QList<Display> displayList{{0, QRect(0, 0, 1920, 1080)}};
    QString displaysError;  // set: displays() fails with it
    QString grabError;      // set: grab() fails with it
    // Makes the picture; none: an image of the output size filled with `fill`.
    std::function<QImage(const Request&)> picture;
    QColor fill = Qt::black;
    QList<Request> requests;
    int displayQueries = 0;

    bool hasAccess() const override { return access; }
    bool requestAccess() override {
        ++accessRequests;
        if (grantOnRequest) access = true;
        return access;
    }
    std::optional<QList<Display>> displays(QString* error) override {
        ++displayQueries;
        if (!displaysError.isEmpty()) {
            if (error) *error = displaysError;
            return std::nullopt;
        }
        return displayList;
    }
    std::optional<QImage> grab(const Display& display, const QRectF& source, const QSize& output, QString* error) override {
        const Request request{display, source, output};
        requests.append(request);
        if (!grabError.isEmpty()) {
            if (error) *error = grabError;
            return std::nullopt;
        }
        if (picture) return picture(request);
        QImage image(output, QImage::Format_RGB32);
        image.fill(fill);
        return image;
    }
};
