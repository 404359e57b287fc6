/*
 * Drives a camera stage through a capture with virtual, missing, unreadable and phone cameras, and
 * checks what the stage shows and what reaches the project. Each test builds a StageHarness, which
 * holds the model, the capture, a hand-driven clock and a count of saves, and lays a CameraStage
 * over them. Starting the harness starts the capture; the stage then switches between picture,
 * message and phone tip by the capture's state. Choices made on the stage go into the model's
 * project, and the tests compare that project with the stored one. Pictures are compared after the
 * fades have been run to their end, since a half-finished fade would change the colours.
 */
#include "MediaFixtures.h"
#include "StageHarness.h"

#include "Platform/Localization.h"
#include "StudioUI/AspectPicker.h"
#include "StudioUI/CameraPreview.h"
#include "StudioUI/CameraStage.h"
#include "StudioUI/CropFrame.h"
#include "StudioUI/LevelMeter.h"
#include "StudioUI/RecordControls.h"
#include "StudioUI/SymbolLabel.h"

#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/KeyCapChip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kind = StudioCapture::State::Kind;

// Runs the one-shot animations below the widget to their end without waiting: setting the time to
// the full duration delivers the end value and finishes the animation. Animations that loop are
// left alone, as an endless one has no end to jump to.
void settle(QWidget& widget) {
    for (auto* animation : widget.findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() == 1)
            animation->setCurrentTime(animation->duration());
}

// The mean difference of two pictures over a rectangle, 0 to 255.
double difference(const QImage& a, const QImage& b, const QRect& area) {
    // Samples each third pixel in both directions, which is enough for a mean: a 200 by 200 area
    // gives 67 by 67 samples, a 1 by 1 area gives one.
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
            ++count;
        }
    // The sum holds three channels per sample, hence the 3. An empty area has no samples and
    // counts as no difference instead of dividing by zero.
    return count ? sum / (3.0 * count) : 0.0;
}

void mouse(QWidget& widget, QEvent::Type type, QPointF at) {
    // The buttons still held after the event: Qt reports a release with the released button
    // already gone from this set, while a press and a drag carry it.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A virtual camera's moving pictures fill the stage; the crop frame of the vertical aspect
// dims everything but its rectangle, and the meter follows the virtual microphone's tone.
TEST(CameraStage, showsTheMovingCameraUnderTheCropFrameWithALiveMeter) {
    // The camera has the same 16:9 shape as the 800 by 450 stage below.
    StageHarness h({QStringLiteral("Hello there.")}, virtualDevices(640, 360));
    CameraStage stage(*h.model, *h.capture, h.motion);
    stage.resize(800, 450);
    stage.show();
    h.start();
    ASSERT_EQ(h.capture->state(), StudioCapture::State::running());
    EXPECT_TRUE(stage.preview()->isVisible());
    EXPECT_EQ(stage.message(), nullptr);
    EXPECT_FALSE(stage.phoneTip()->isVisible()) << "not a phone";

    // Choosing the vertical aspect saves the project at once.
    const int savesBefore = h.saves;
    stage.aspectPicker()->button(Framing::Aspect::vertical)->click();
    EXPECT_EQ(h.model->project().framing.aspect, Framing::Aspect::vertical);
    EXPECT_EQ(h.saves, savesBefore + 1);
    ASSERT_TRUE(h.stored());
    EXPECT_EQ(h.stored()->framing.aspect, Framing::Aspect::vertical);
    // The frame fades in after the click; without this the dimming measured below would depend on
    // how far the fade had come.
    settle(stage);
    // A 9:16 rectangle of height 450 is 253.125 wide; centred in 800 it starts at 273.4. Both are
    // expected as whole pixels, 253 and 273.
    ASSERT_EQ(stage.cropFrame()->cropRect(), QRectF(273, 0, 253, 450));

    // Two pictures of the stage a few frames apart.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stage.preview()->paintedFrames() >= 2; }));
    // Read before the pictures are grabbed, so that the wait below is for a camera frame clearly
    // newer than the one in them.
    const double firstCapture = h.capture->previewCapturedAt();
    // The bare preview is the reference for the pixel checks. It is grabbed right before the
    // stage, because both have to show the same camera frame.
    const QImage picture = stage.preview()->grab().toImage();
    const QImage first = stage.grab().toImage();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.capture->previewCapturedAt() > firstCapture + 0.2; }));
    const QImage second = stage.grab().toImage();

    // Lies wholly within the crop rectangle, which spans x from 273 to 526, so the dimming has no
    // part in the difference.
    const QRect inside(300, 100, 200, 200);
    EXPECT_GT(difference(first, second, inside), 1.0) << "the picture moves";
    // Inside the rectangle the picture shows as it is; outside it is dimmed to 45 %.
    for (const QPoint at : {QPoint(400, 225), QPoint(320, 200)})
        EXPECT_LE(difference(first, picture, QRect(at, QSize(1, 1))), 2.0) << at.x() << ',' << at.y();
    // Points left and right of the crop rectangle. A camera value of 200 should be seen as 90, and
    // 87 to 93 passes, which leaves room for rounding.
    for (const QPoint at : {QPoint(100, 225), QPoint(700, 300), QPoint(200, 150)}) {
        const QColor seen = first.pixelColor(at);
        const QColor camera = picture.pixelColor(at);
        EXPECT_NEAR(seen.red(), camera.red() * 0.45, 3) << at.x() << ',' << at.y();
        EXPECT_NEAR(seen.green(), camera.green() * 0.45, 3) << at.x() << ',' << at.y();
    }

    // The meter heads for the tone (one eighth of full scale, about -18 dB) as the capture ticks.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // The capture's ticks follow the harness clock, so the level rises only as the test moves
        // that clock on.
        h.clock->advance(0.05);
        return stage.levelMeter()->level() > 0.5;
    }));
    EXPECT_DOUBLE_EQ(stage.levelMeter()->level(), h.capture->level());
}

// A drag writes the centre into the project while it runs and saves it once, at its end.
TEST(CameraStage, aCropDragSavesOnceWhenItEnds) {
    // The harness is never started here: the drag works on the project alone and needs no camera.
    StageHarness h({QStringLiteral("Hello there.")});
    RecordingProject project = h.model->project();
    project.framing.aspect = Framing::Aspect::vertical;
    h.model->setProject(project);
    CameraStage stage(*h.model, *h.capture, h.motion);
    stage.resize(800, 450);
    stage.show();
    settle(stage);
    ASSERT_TRUE(stage.cropFrame()->isVisible()) << "an idle capture still shows the picture layers";

    const int savesBefore = h.saves;
    CropFrame& frame = *stage.cropFrame();
    mouse(frame, QEvent::MouseButtonPress, {400, 225});
    // Five moves, 100 points in all. On a stage 800 wide that is 0.125, which takes the centre
    // from 0.5 to 0.625.
    for (int x = 420; x <= 500; x += 20) {
        h.clock->advance(1.0);  // a save in between would carry a new time stamp
        mouse(frame, QEvent::MouseMove, {double(x), 225});
    }
    EXPECT_DOUBLE_EQ(h.model->project().framing.centerX, 0.625) << "the model follows the drag";
    EXPECT_EQ(h.saves, savesBefore) << "nothing is written while the drag runs";
    h.clock->advance(1.0);
    mouse(frame, QEvent::MouseButtonRelease, {500, 225});
    EXPECT_EQ(h.saves, savesBefore + 1);
    ASSERT_TRUE(h.stored());
    EXPECT_DOUBLE_EQ(h.stored()->framing.centerX, 0.625);

    // A press that moves less than 10 pt neither moves nor saves.
    mouse(frame, QEvent::MouseButtonPress, {400, 225});
    // The pointer ends 6 points across and 5 down from the press, about 7.8 in a straight line.
    mouse(frame, QEvent::MouseMove, {406, 230});
    mouse(frame, QEvent::MouseButtonRelease, {406, 230});
    EXPECT_DOUBLE_EQ(h.model->project().framing.centerX, 0.625);
    EXPECT_EQ(h.saves, savesBefore + 1);

    // The landscape aspect hides the frame and lets the same drag through.
    stage.aspectPicker()->button(Framing::Aspect::landscape)->click();
    // The visibility is animated, so it reaches exactly 0 only once the fade has been run to its
    // end.
    settle(stage);
    EXPECT_EQ(stage.cropFrame()->visibility(), 0.0);
    EXPECT_TRUE(stage.cropFrame()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A refused or failed camera shows its message in place of the picture; the picker and the
// record controls stay.
TEST(CameraStage, aRefusedOrFailedCameraShowsItsMessage) {
    // Declared outside the cases, because the folder of this node has to exist for as long as the
    // devices made from it are used.
    MediaFixtures::UnreadableNode locked(QStringLiteral("video0"));
    struct Case {
        const char* what;
        std::shared_ptr<MediaDevices> devices;
        bool asOrdinaryUser;
        Kind state;
        QString symbol;
        QString text;
    };
    // The refused case has a camera node that cannot be opened, the failed case an empty list of
    // cameras. They must end in different states with different symbols and texts.
    const Case cases[] = {
        {"refused", makeSystemMediaDevices(locked.folder.path()), true, Kind::denied, QStringLiteral("video.slash"),
         Localization::text(QStringLiteral("studio.capture.denied"))},
        {"failed", makeFixedMediaDevices({}, std::nullopt), false, Kind::failed,
         QStringLiteral("exclamationmark.triangle"), Localization::text(QStringLiteral("studio.capture.noCamera"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageHarness h({QStringLiteral("Hello.")}, c.devices);
        CameraStage stage(*h.model, *h.capture, h.motion);
        stage.resize(800, 450);
        stage.show();
        {
            // File permissions do not hold back root, so the refusal would not happen in a test
            // run as root. The guard ends with this block, so that just the start runs under it.
            std::optional<MediaFixtures::AsOrdinaryUser> user;
            if (c.asOrdinaryUser) user.emplace();
            h.start();
        }
        ASSERT_EQ(h.capture->state().kind, c.state);
        ASSERT_NE(stage.message(), nullptr);
        EXPECT_EQ(stage.message()->symbol(), c.symbol);
        EXPECT_EQ(stage.message()->text(), c.text);
        EXPECT_TRUE(stage.message()->isVisible());
        EXPECT_TRUE(stage.rect().contains(stage.message()->geometry()));
        EXPECT_FALSE(stage.preview()->isVisible());
        EXPECT_FALSE(stage.cropFrame()->isVisible());
        EXPECT_TRUE(stage.aspectPicker()->isVisible());
        EXPECT_TRUE(stage.recordControls()->isVisible());
        // The controls stay in view, but without a running capture there is nothing to record.
        EXPECT_FALSE(stage.recordControls()->recordButton()->isEnabled());
    }
}

TEST(CameraStage, aPhoneCameraShowsTheTip) {
    // The camera is listed from the beginning, yet the tip has to wait: it is hidden before the
    // start and shown once the capture runs and reports a phone.
    StageHarness h({QStringLiteral("Hello.")},
                   makeFixedMediaDevices({makeVirtualCamera(QStringLiteral("phone"), QStringLiteral("DroidCam"),
                                                            {{320, 180, 30.0}})},
                                         std::nullopt));
    CameraStage stage(*h.model, *h.capture, h.motion);
    stage.resize(800, 450);
    stage.show();
    EXPECT_FALSE(stage.phoneTip()->isVisible());
    h.start();
    ASSERT_EQ(h.capture->state(), StudioCapture::State::running());
    EXPECT_TRUE(h.capture->usesContinuityCamera());
    EXPECT_TRUE(stage.phoneTip()->isVisible());
    EXPECT_EQ(qobject_cast<SymbolLabel*>(stage.phoneTip()->content())->text(),
              Localization::text(QStringLiteral("studio.phoneCamera.tip")));
}

}  // namespace
