#include "StudioViewParts.h"

StudioViewParts StudioViewParts::standard() {
    StudioViewParts parts;
    return parts;
}
