#include "StudioExporter.h"

#include "Platform/Localization.h"

#include <QFileInfo>

namespace StudioExporter {

QString ExportError::localizedDescription() const {
    switch (m_kind) {
    case Kind::failed: return m_text;
    case Kind::nothingToExport: return Localization::text(QStringLiteral("studio.export.error.empty"));
    case Kind::noVideo: return Localization::text(QStringLiteral("studio.export.error.noVideo"));
    }
    return m_text;
}

QString MediaFailure::localizedDescription() const {
    return QFileInfo(m_path).fileName() + QStringLiteral(": ") + m_error.message;
}

}  // namespace StudioExporter
