#pragma once

#include "Platform/ScreenInfo.h"

#include <map>
#include <memory>

// Screens set by the test; the first one is the main screen unless `mainIndex` says otherwise.
class FakeScreenInfo final : public ScreenInfo {
public:
    QList<ScreenDescription> list;
    int mainIndex = 0;

    QList<ScreenDescription> screens() const override { return list; }
    std::optional<ScreenDescription> mainScreen() const override {
        if (mainIndex < 0 || mainIndex >= list.size()) return std::nullopt;
        return list[mainIndex];
    }
    double primaryHeight() const override { return list.isEmpty() ? 0 : list.first().frame.height(); }

    std::unique_ptr<Observation> observeChanges(std::function<void()> changed) const override {
        const int id = m_nextObserver++;
        m_observers->emplace(id, std::move(changed));
        return std::make_unique<FakeObservation>(m_observers, id);
    }
    // Tells every observer that the screens changed (after the test edited `list`).
    void changed() const {
        const auto observers = *m_observers;
        for (const auto& [id, observer] : observers) observer();
    }
    std::size_t observerCount() const { return m_observers->size(); }

    // A plain desktop screen of `width` × `height` at `x`, with a `menuBar` strip reserved.
    static ScreenDescription plain(int number, double x, double width, double height, double menuBar = 0) {
        ScreenDescription d;
        d.number = number;
        d.name = QStringLiteral("screen-%1").arg(number);
        d.frame = QRectF(x, 0, width, height);
        d.visibleFrame = QRectF(x, 0, width, height - menuBar);
        return d;
    }
    // A screen with a camera housing `notchWidth` wide and `notchHeight` high at its top centre.
    static ScreenDescription notched(int number, double width, double height, double notchWidth, double notchHeight) {
        ScreenDescription d = plain(number, 0, width, height, notchHeight);
        d.safeAreaTopInset = notchHeight;
        const double side = (width - notchWidth) / 2;
        d.auxiliaryTopLeftArea = QRectF(0, height - notchHeight, side, notchHeight);
        d.auxiliaryTopRightArea = QRectF(side + notchWidth, height - notchHeight, side, notchHeight);
        return d;
    }

private:
    using Observers = std::map<int, std::function<void()>>;
    class FakeObservation final : public Observation {
    public:
        FakeObservation(std::weak_ptr<Observers> observers, int id) : m_observers(std::move(observers)), m_id(id) {}
        ~FakeObservation() override {
            if (const auto observers = m_observers.lock()) observers->erase(m_id);
        }

    private:
        std::weak_ptr<Observers> m_observers;
        int m_id;
    };

    std::shared_ptr<Observers> m_observers = std::make_shared<Observers>();
    mutable int m_nextObserver = 0;
};
