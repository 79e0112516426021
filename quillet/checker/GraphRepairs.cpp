// Graph repairs: thin grid styles of 1.0 documents are duplicated with visible borders, grid
// styles without a complete fourth border lose their border styles, and shape lists are made
// complete from a fixed palette.
#include <string>
#include <utility>
#include <vector>

#include "checker/krecheckintegratyRS.h"
#include "common/logging.h"
#include "common/values.h"

using quillet::LogNote;
using quillet::LogSite;
using quillet::LogWarning;

namespace {

constexpr const char* kFile = "krecheckintegratyRS.cpp";
constexpr const char* kSigGraph =
    "void __cdecl CheckIntegratyRS::checkGraph(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireGraphSpec> &)";
constexpr const char* kSigGrid =
    "void __cdecl CheckIntegratyRS::checkGGrid(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireGraphSpec> &)";
constexpr const char* kSigDuplicate = "bool __cdecl CheckIntegratyRS::duplicateGridStyle(int &)";
constexpr const char* kSigShape =
    "void __cdecl CheckIntegratyRS::checkGShape(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireGraphSpec> &)";

const LogSite kSiteVersionNote{kFile, 1602, kSigGraph};
const LogSite kSiteSetGrid{kFile, 1631, kSigGrid};
const LogSite kSiteDuplicate{kFile, 1694, kSigDuplicate};
const LogSite kSiteShapeScope{kFile, 1745, kSigShape};
const LogSite kSiteSetShapes{kFile, 1868, kSigShape};

constexpr const char* kShapeScopeName = "virezi:\"CheckIntegratyRS::checkGShape\"";

// Border properties, side 4 first.
constexpr int32_t kBackground = 5;
constexpr int32_t kFill = 6;
// The three arrays run in parallel: one index is one side in all of them. Index 0 is side 4 with
// width 26, style 25 and colour 24, the side the checks below test; index 1 is 17, 16 and 15.
constexpr int32_t kWidths[] = {26, 17, 20, 23};
constexpr int32_t kStyles[] = {25, 16, 19, 22};
constexpr int32_t kColors[] = {24, 15, 18, 21};
// Both the smallest width accepted for a grid border and the width written when a border is
// repaired.
constexpr int32_t kMinGridWidth = 50;

using BorderStyle = ireStyle::borderstyle_value;

// Shape palette: components in the high byte of 16-bit fields, and the shape type.
struct PaletteEntry {
  uint16_t red, green, blue, unused;
  int32_t type;
};
// Moves an 8-bit component into the high byte, so 0x9C is stored as 0x9C00 and PaletteColor shifts
// it back down.
#define QX_SHAPE(r, g, b, t) \
  { (r) << 8, (g) << 8, (b) << 8, 0, t }
// The shape types repeat in the order 5, 4, 2, 3, so neighbouring entries differ in shape as well
// as in colour.
constexpr PaletteEntry kPalette[32] = {
    QX_SHAPE(0x9C, 0x9C, 0xFF, 5), QX_SHAPE(0x9C, 0x21, 0x63, 4), QX_SHAPE(0xFD, 0xDC, 0x00, 2),
    QX_SHAPE(0xCE, 0xFF, 0xCE, 3), QX_SHAPE(0x63, 0x00, 0x63, 5), QX_SHAPE(0xFF, 0x84, 0x84, 4),
    QX_SHAPE(0x00, 0x63, 0xCE, 2), QX_SHAPE(0xCE, 0xCE, 0xFF, 3), QX_SHAPE(0x00, 0x00, 0x84, 5),
    QX_SHAPE(0xFF, 0x00, 0xFF, 4), QX_SHAPE(0xFF, 0xCC, 0xFF, 2), QX_SHAPE(0x00, 0xFF, 0xFF, 3),
    QX_SHAPE(0x84, 0x00, 0x84, 5), QX_SHAPE(0x84, 0x00, 0x00, 4), QX_SHAPE(0x00, 0x84, 0x84, 2),
    QX_SHAPE(0x00, 0x00, 0xFF, 3), QX_SHAPE(0x00, 0xCE, 0xFF, 5), QX_SHAPE(0xCE, 0xFF, 0xFF, 4),
    QX_SHAPE(0x21, 0x63, 0xFF, 2), QX_SHAPE(0xFF, 0xFF, 0xCE, 3), QX_SHAPE(0x9C, 0xCE, 0xFF, 5),
    QX_SHAPE(0xFF, 0x9C, 0xCE, 4), QX_SHAPE(0xCE, 0x9C, 0xFF, 2), QX_SHAPE(0xFF, 0xCE, 0x9C, 3),
    QX_SHAPE(0xCE, 0xFF, 0xFF, 5), QX_SHAPE(0x21, 0xCE, 0xCE, 4), QX_SHAPE(0x9C, 0xCE, 0x00, 2),
    QX_SHAPE(0xFF, 0xCE, 0x00, 3), QX_SHAPE(0xFF, 0x9C, 0x00, 5), QX_SHAPE(0xFF, 0x63, 0x00, 4),
    QX_SHAPE(0x63, 0x63, 0x9C, 2), QX_SHAPE(0x94, 0x94, 0x94, 3),
};
#undef QX_SHAPE
// Must stay equal to the size of kPalette, which is indexed with every value below it.
constexpr int kShapeCount = 32;

// Packs red into the top byte, then green and blue, and leaves the low byte 0: entry 0 becomes
// 0x9C9CFF00. The index must be within the palette.
reColor PaletteColor(int i) {
  const PaletteEntry& e = kPalette[i];
  const uint32_t r = e.red >> 8, g = e.green >> 8, b = e.blue >> 8;
  return reColor{r << 24 | g << 16 | b << 8};
}

// The int / border style a property holds; 0 (border none) when it cannot be read or holds
// another type (a value marked not inherited counts as none).
int32_t ReadInt(irePropertyMapSpec* map, int32_t id) {
  reAny v;
  if (map->readProperty(id, v) < 0) return 0;
  const int* held = v.peek<int>();
  return held ? *held : 0;
}
BorderStyle ReadBorderStyle(irePropertyMapSpec* map, int32_t id) {
  reAny v;
  if (map->readProperty(id, v) < 0) return ireStyle::border_none;
  const BorderStyle* held = v.peek<BorderStyle>();
  return held ? *held : ireStyle::border_none;
}

// Writes one value to all four sides; the array reference accepts only lists of exactly four ids.
// Results of setProperty are not looked at.
template <class T>
void SetAll(irePropertyMapSpec* map, const int32_t (&ids)[4], const T& value) {
  for (int32_t id : ids) map->setProperty(id, reAny(value), ucs2string());
}

// Gives a style the background of palette entry i and four solid borders of width 50 in the zero
// colour. It overwrites these properties whatever the style held, so it is used on newly created
// styles.
void WritePaletteStyle(irePropertyMapSpec* map, int i) {
  map->setProperty(kBackground, reAny(PaletteColor(i)), ucs2string());
  map->setProperty(kFill, reAny(ireStyle::fill_color), ucs2string());
  for (int32_t id : kColors) map->setProperty(id, quillet::s_zeroColorValue, ucs2string());
  SetAll(map, kWidths, int(kMinGridWidth));
  SetAll(map, kStyles, ireStyle::border_solid);
}

// Whether a shape's style is complete enough to keep.
bool ShapeStyleComplete(irePropertyMapSpec* map) {
  if (map->isPropertySet(kBackground) && map->isPropertySet(26) && map->isPropertySet(24))
    return true;
  // A border style of another type (marked not inherited) counts as an unreadable one.
  reAny v;
  const bool readable = map->readProperty(25, v) >= 0;
  if (!(map->isPropertySet(kBackground) && map->isPropertySet(26))) return false;
  const BorderStyle* held = readable ? v.peek<BorderStyle>() : nullptr;
  // Background and width are set here, so only the colour of side 4 is missing. That is acceptable
  // when no border is drawn: a style of border_none passes, border_solid does not.
  return !held || *held == ireStyle::border_none;
}

}  // namespace

// The duplication for 1.0 runs first, because it may point axes to new grid styles; the border
// check then reads the new sids.
void CheckIntegratyRS::checkGraph(izu_ptr<ireGraphSpec>& graph) {
  if (m_version == 0x10000) {
    LogNote(kSiteVersionNote, "Check RS v1.0");
    checkGGrid(graph);
  }
  checkGGridIntegraty(graph);
  checkGShape(graph);
}

void CheckIntegratyRS::checkGGrid(izu_ptr<ireGraphSpec>& graph) {
  // Axis-label parts first, then data parts; a refused sid ends the whole repair.
  auto repair = [&](ireGAxisSpec* axis) {
    // True means go on, also when there is no axis or the style needs no duplicate.
    if (!axis) return true;
    int32_t sid = axis->getGridStyleId();
    if (!duplicateGridStyle(sid)) return true;
    if (axis->setGridStyleId(sid) < 0) {
      LogWarning(kSiteSetGrid, "can't set grid");
      return false;
    }
    return true;
  };
  for (uint32_t i = 0; i < graph->getGAxisLabelCount(); ++i) {
    ireGAxisLabelSpec* label = graph->getGAxisLabel(i);
    if (label && !repair(label->getGAxis())) return;
  }
  for (uint32_t i = 0; i < graph->getGDataCount(); ++i) {
    ireGDataSpec* data = graph->getGData(i);
    if (data && !repair(data->getGAxis())) return;
  }
}

// Replaces sid with that of a duplicate whose grid borders are visible and returns true. On false,
// sid is unchanged and the caller keeps the style it has.
bool CheckIntegratyRS::duplicateGridStyle(int32_t& sid) {
  if (sid == 0 || !m_styleManager) return false;
  izu_ptr<ireStyleSpec> source;
  if (m_styleManager->getStyle(sid, source) < 0) return false;
  izu_qi_ptr<irePropertyMapSpec> sourceMap(source);
  // A style in which the colour of side 4 is not set is not duplicated; checkGridStyleBorders
  // looks at incomplete borders later.
  if (!sourceMap->isPropertySet(24)) return false;
  // Width 50 with a solid border is kept as it is, while width 10, or width 60 with no border,
  // leads to a duplicate.
  if (ReadInt(sourceMap.get(), 26) >= kMinGridWidth &&
      ReadBorderStyle(sourceMap.get(), 25) == ireStyle::border_solid)
    return false;

  izu_ptr<ireStyleSpec> duplicate;
  // m_gridStyles maps an original sid to its duplicate, so axes that shared a style share one
  // duplicate instead of getting one each.
  auto known = m_gridStyles.find(sid);
  if (known == m_gridStyles.end()) {
    if (m_styleManager->cloneStyle(sid, source->getParentStyleId(), duplicate) < 0 || !duplicate)
      return false;
    const int32_t newSid = duplicate->getStyleId();
    m_gridStyles[sid] = newSid;
    // From here on sid is the new one, which is why the message takes the old one from source.
    sid = newSid;
    LogWarning(kSiteDuplicate, "Duplicate Style sid=", source->getStyleId(), " in sid=", sid,
               " to get grid correct display");
  } else {
    if (m_styleManager->getStyle(known->second, duplicate) < 0) return false;
    sid = known->second;
  }
  izu_qi_ptr<irePropertyMapSpec> map(duplicate);
  // Side 4 alone is tested, but all four sides are written. With width 60 and no border, the
  // widths stay and only the styles become solid.
  if (ReadInt(map.get(), 26) < kMinGridWidth) SetAll(map.get(), kWidths, int(kMinGridWidth));
  if (ReadBorderStyle(map.get(), 25) != ireStyle::border_solid)
    SetAll(map.get(), kStyles, ireStyle::border_solid);
  return true;
}

// Runs for every version, over the same axes as checkGGrid. Missing labels, data parts or axes are
// passed over.
void CheckIntegratyRS::checkGGridIntegraty(izu_ptr<ireGraphSpec>& graph) {
  for (uint32_t i = 0; i < graph->getGAxisLabelCount(); ++i) {
    ireGAxisLabelSpec* label = graph->getGAxisLabel(i);
    if (ireGAxisSpec* axis = label ? label->getGAxis() : nullptr)
      checkGridStyleBorders(axis->getGridStyleId());
  }
  for (uint32_t i = 0; i < graph->getGDataCount(); ++i) {
    ireGDataSpec* data = graph->getGData(i);
    if (ireGAxisSpec* axis = data ? data->getGAxis() : nullptr)
      checkGridStyleBorders(axis->getGridStyleId());
  }
}

// Changes the style in place, so everything that uses this sid loses its border styles, not just
// the axis that led here. Sid 0 means no style.
void CheckIntegratyRS::checkGridStyleBorders(int32_t sid) {
  if (sid == 0 || !m_styleManager) return;
  izu_ptr<ireStyleSpec> style;
  if (m_styleManager->getStyle(sid, style) < 0) return;
  izu_qi_ptr<irePropertyMapSpec> map(style);
  // Colour, style and width of side 4 must all be present; one missing is enough to switch off all
  // four sides.
  if (map->hasProperty(24) && map->hasProperty(25) && map->hasProperty(26)) return;
  SetAll(map.get(), kStyles, ireStyle::border_none);
}

// Leaves a complete list alone, fills an empty one from the palette, and otherwise rebuilds it to
// exactly 32 entries, keeping the types and styles that are usable.
void CheckIntegratyRS::checkGShape(izu_ptr<ireGraphSpec>& graph) {
  quillet::TimedTraceScope scope(kSiteShapeScope, kShapeScopeName);
  quillet::ScopedLogTimer timer(kShapeScopeName);
  if (!m_styleManager) return;

  using Shapes = std::vector<std::pair<int32_t, int32_t>>;
  const Shapes shapes = graph->getShapeList();
  Shapes result;
  // A new style written from the palette entry `i`; its sid, or 0 when it cannot be made.
  auto paletteStyle = [&](int i) {
    const int32_t sid = m_styleManager->newStyleId();
    izu_ptr<ireStyleSpec> style;
    if (m_styleManager->createStyle(sid, style) < 0) return 0;
    izu_qi_ptr<irePropertyMapSpec> map(style);
    WritePaletteStyle(map.get(), i);
    return style->getStyleId();
  };

  // The first pair alone decides: when it is 0/0, the whole list is replaced, whatever follows it.
  if (shapes.empty() || (shapes[0].first == 0 && shapes[0].second == 0)) {
    for (int i = 0; i < kShapeCount; ++i) {
      const int32_t sid = paletteStyle(i);
      // An entry whose style could not be made is dropped, so the new list may be shorter than 32.
      if (sid != 0) result.emplace_back(kPalette[i].type, sid);
    }
  } else {
    size_t typed = 0, complete = 0;
    for (const auto& [type, sid] : shapes) {
      if (type != 0) ++typed;
      izu_ptr<ireStyleSpec> style;
      // A shape without a style, or with a sid the manager does not know, stays uncounted and so
      // forces the rebuild.
      if (sid == 0 || m_styleManager->getStyle(sid, style) < 0) continue;
      izu_qi_ptr<irePropertyMapSpec> map(style);
      if (ShapeStyleComplete(map.get())) ++complete;
    }
    // A list in which every shape has a type and a complete style is kept at its own length.
    if (typed == shapes.size() && complete == shapes.size()) return;

    for (int i = 0; i < kShapeCount; ++i) {
      // The list is repeated in turn: with 3 shapes, entry 3 starts from shape 0 and entry 31 from
      // shape 1. A list longer than 32 keeps its first 32. The pair is a copy, so each repetition
      // can get a style of its own.
      std::pair<int32_t, int32_t> entry = shapes[static_cast<size_t>(i) % shapes.size()];
      if (entry.first == 0) entry.first = kPalette[i].type;
      if (entry.second == 0) {
        const int32_t sid = m_styleManager->newStyleId();
        izu_ptr<ireStyleSpec> style;
        if (m_styleManager->createStyle(sid, style) >= 0) {
          izu_qi_ptr<irePropertyMapSpec> map(style);
          WritePaletteStyle(map.get(), i);
          // If the style cannot be created, the entry stays in the list with sid 0.
          entry.second = sid;
        }
      } else {
        izu_ptr<ireStyleSpec> old;
        if (m_styleManager->getStyle(entry.second, old) >= 0) {
          izu_qi_ptr<irePropertyMapSpec> oldMap(old);
          // Stricter than ShapeStyleComplete: once the list is being rebuilt, a missing colour of
          // side 4 is enough for a new style, even when no border is drawn.
          if (!(oldMap->isPropertySet(kBackground) && oldMap->isPropertySet(26) &&
                oldMap->isPropertySet(24))) {
            const int32_t sid = m_styleManager->newStyleId();
            izu_ptr<ireStyleSpec> fresh;
            if (m_styleManager->createStyle(sid, fresh) >= 0) {
              izu_qi_ptr<irePropertyMapSpec> map(fresh);
              // A value is copied when the old style holds one of its type; otherwise the
              // new style gets the default, so no reader meets an empty holder.
              auto copy = [&](int32_t id, const reAny& fallback, auto typed) {
                reAny v;
                // The last parameter only supplies a type: reColor{} or int{} selects what peek
                // must find before the value is taken over.
                if (oldMap->readProperty(id, v) >= 0 && v.peek<decltype(typed)>())
                  map->setProperty(id, v, ucs2string());
                else
                  map->setProperty(id, fallback, ucs2string());
              };
              const reAny palette{PaletteColor(i)};
              if (oldMap->isPropertySet(kBackground))
                copy(kBackground, palette, reColor{});
              else
                map->setProperty(kBackground, palette, ucs2string());
              // Not taken from the old style, so that the background colour set above goes with a
              // colour fill.
              map->setProperty(kFill, reAny(ireStyle::fill_color), ucs2string());
              const reAny width{int(kMinGridWidth)};
              // Width 26 decides for all four sides. If it is set, each side is copied on its own:
              // with 26 holding 10 and 17 unreadable, the new style gets 10 and 50. If it is not
              // set, all four get 50.
              if (oldMap->isPropertySet(26))
                for (int32_t id : kWidths) copy(id, width, int{});
              else
                SetAll(map.get(), kWidths, int(kMinGridWidth));
              // The colours follow the same pattern, with the zero colour as default.
              if (oldMap->isPropertySet(24))
                for (int32_t id : kColors) copy(id, quillet::s_zeroColorValue, reColor{});
              else
                for (int32_t id : kColors)
                  map->setProperty(id, quillet::s_zeroColorValue, ucs2string());
              // Only this entry moves to the new style. The old one is not written to, so its
              // other users keep their look.
              entry.second = sid;
            }
          }
        }
      }
      result.push_back(entry);
    }
  }
  // When no palette style could be made, the result is empty and the graph keeps the list it had.
  if (!result.empty() && graph->setShapeList(result) < 0)
    LogWarning(kSiteSetShapes, "Cannot set list shape");
}
