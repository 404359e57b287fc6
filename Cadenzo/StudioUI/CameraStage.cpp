/*
 * Stacks a live picture and a crop frame under a column of controls and keeps them in step with
 * two sources. Capture signals drive the level meter, the phone tip and the choice between picture
 * and message; projectChanged from the model drives the crop frame and the aspect picker. User
 * input runs the other way: a handler copies the project, changes its framing and hands it back
 * through setProject.
 */
#include "CameraStage.h"

#include "AspectPicker.h"
#include "CameraPreview.h"
#include "CropFrame.h"
#include "LevelMeter.h"
#include "RecordControls.h"
#include "SymbolLabel.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Studio/StudioCapture.h"
#include "Studio/StudioModel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

CameraStage::CameraStage(StudioModel& model, StudioCapture& capture, std::shared_ptr<MotionPreferences> motion,
                         QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_capture(capture),
      m_preview(new CameraPreview(capture, this)),
      m_crop(new CropFrame(this)),
      m_picker(new AspectPicker(this)),
      m_meter(new LevelMeter(this)),
      m_phoneTip(keyCapChip(static_cast<QWidget*>(new SymbolLabel(
                                QStringLiteral("iphone.gen3"), Localization::text(QStringLiteral("studio.phoneCamera.tip")),
                                FontRegistry::font(FontRegistry::Family::heebo, 12, 500), Tokens::paper.color())),
                            this)),
      m_controls(new RecordControls(model, capture, std::move(motion), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The picture layers lie under the controls and are placed by hand to fill the stage; the
    // controls are laid out in rows without widgets of their own, so the free space between
    // them leaves drags to the crop frame.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(m_picker, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(m_meter, 0, Qt::AlignVCenter);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addWidget(m_phoneTip, 0, Qt::AlignHCenter);
    layout->addWidget(m_controls, 0, Qt::AlignHCenter);

    connect(&m_capture, &StudioCapture::stateChanged, this, &CameraStage::captureStateChanged);
    connect(&m_capture, &StudioCapture::levelChanged, this, [this] { m_meter->setLevel(m_capture.level()); });
    connect(&m_capture, &StudioCapture::cameraChanged, this,
            [this] { m_phoneTip->setVisible(m_capture.usesContinuityCamera()); });
    connect(&m_model, &StudioModel::projectChanged, this, &CameraStage::projectChanged);

    connect(m_picker, &AspectPicker::aspectChosen, this, [this](Framing::Aspect aspect) {
        // Choosing the aspect already in force ends before setProject and save, so it costs no
        // file write.
        RecordingProject project = m_model.project();
        if (project.framing.aspect == aspect) return;
        project.framing.aspect = aspect;
        m_model.setProject(std::move(project));
        m_model.save();
    });
    // The centre follows the drag in memory; the file is written once, when the drag ends.
    connect(m_crop, &CropFrame::framingEdited, this, [this](const Framing& framing) {
        RecordingProject project = m_model.project();
        // Only the centre is taken from the dragged framing, so the aspect stays the one the model
        // holds.
        project.framing.centerX = framing.centerX;
        project.framing.centerY = framing.centerY;
        m_model.setProject(std::move(project));
    });
    connect(m_crop, &CropFrame::committed, &m_model, &StudioModel::save);

    // The signals report later changes only, so the present level, phone camera, framing and state
    // are read once here.
    m_meter->setLevel(m_capture.level());
    m_phoneTip->setVisible(m_capture.usesContinuityCamera());
    projectChanged();
    captureStateChanged();
}

void CameraStage::projectChanged() {
    const Framing& framing = m_model.project().framing;
    m_crop->setFraming(framing);
    m_picker->setAspect(framing.aspect);
}

void CameraStage::captureStateChanged() {
    using Kind = StudioCapture::State::Kind;
    const StudioCapture::State& state = m_capture.state();
    // Idle counts as a picture state: the crop frame can be seen before the capture runs, and the
    // preview paints nothing until it has an image.
    const bool picture = state.kind == Kind::idle || state.kind == Kind::running || state.kind == Kind::recording;
    m_preview->setVisible(picture);
    m_crop->setVisible(picture);

    // Rebuilt on each state change, since symbol and text depend on the state. The pointer is
    // cleared at once because layoutLayers and message() take a non-null value as a live label.
    delete m_message;
    m_message = nullptr;
    if (!picture) {
        const QFont font = FontRegistry::font(FontRegistry::Family::heebo, 14, 500);
        if (state.kind == Kind::denied)
            m_message = new SymbolLabel(QStringLiteral("video.slash"),
                                        Localization::text(QStringLiteral("studio.capture.denied")), font,
                                        Tokens::paper.color(), this);
        else
            // A message without an entry in the tables shows as it is.
            m_message = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), Localization::text(state.message),
                                        font, Tokens::paper.color(), this);
        m_message->textLabel()->setWordWrap(true);
        m_message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A new child lands on top of its siblings, so it is lowered beneath the controls; made
        // after the stage is on screen, it would also stay hidden without show().
        m_message->lower();
        m_message->show();
    }
    layoutLayers();
}

void CameraStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
}

void CameraStage::layoutLayers() {
    m_preview->setGeometry(rect());
    m_crop->setGeometry(rect());
    // From top to bottom: picker, crop frame, preview. The crop frame must lie over the picture to
    // be seen and under the controls to leave them their clicks.
    m_crop->stackUnder(m_picker);
    m_preview->stackUnder(m_crop);
    if (m_message) {
        // In a stage 600 wide the message may take 600 - 56 = 544; a hint of 700 is cut to that
        // and placed at x = 28. The lower bound of 1 keeps the width positive in a very narrow
        // stage.
        const int available = std::max(1, width() - 4 * kInset);
        const int messageWidth = std::min(m_message->sizeHint().width(), available);
        // Text cut to a smaller width wraps and can need more height than its hint; heightForWidth
        // gives -1 where height does not depend on width, and the hint then wins.
        const int messageHeight = std::max(m_message->sizeHint().height(), m_message->heightForWidth(messageWidth));
        m_message->setGeometry((width() - messageWidth) / 2, (height() - messageHeight) / 2, messageWidth,
                               messageHeight);
    }
}

void CameraStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassPanel::roundedRect(QRectF(rect()), kCornerRadius), Tokens::black.color());
}
