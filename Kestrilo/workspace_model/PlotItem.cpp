/*
 * Maps each JSON key of a plot item to the member holding it, and generates the record's reading,
 * writing and comparison from that one list. Tree decoding first matches the members found to
 * known keys, then fills the fields in list order; cursor decoding follows the order of the text.
 * Both clear a field whose key is missing or null, so the constructor's statNumOnly of true does
 * not survive reading. Encoding writes the entries of `extra` first, then the present fields.
 */
#include "workspace_model/PlotItem.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;

namespace {

// Present fields are written in this order unless `extra` already holds their key. A key dropped
// from the list would be read into `extra` instead of its member, and the member would be neither
// written nor compared.
constexpr auto kPlotItemFields = std::make_tuple(
    field("id", &PlotItem::id),
    field("fileId", &PlotItem::fileId),
    field("popId", &PlotItem::popId),
    field("xChan", &PlotItem::xChan),
    field("yChan", &PlotItem::yChan),
    field("xCof", &PlotItem::xCof),
    field("yCof", &PlotItem::yCof),
    field("xTrans", &PlotItem::xTrans),
    field("yTrans", &PlotItem::yTrans),
    field("graphType", &PlotItem::graphType),
    field("resolution", &PlotItem::resolution),
    field("layoutDpi", &PlotItem::layoutDpi),
    field("x", &PlotItem::x),
    field("y", &PlotItem::y),
    field("w", &PlotItem::w),
    field("h", &PlotItem::h),
    field("z", &PlotItem::z),
    field("series", &PlotItem::series),
    field("groupId", &PlotItem::groupId),
    field("groupStack", &PlotItem::groupStack),
    field("axisFont", &PlotItem::axisFont),
    field("statFont", &PlotItem::statFont),
    field("fnameFont", &PlotItem::fnameFont),
    field("frameLineWidth", &PlotItem::frameLineWidth),
    field("tickFont", &PlotItem::tickFont),
    field("tickLabelsVisible", &PlotItem::tickLabelsVisible),
    field("minorTicksVisible", &PlotItem::minorTicksVisible),
    field("gateStyle", &PlotItem::gateStyle),
    field("framePad", &PlotItem::framePad),
    field("margins", &PlotItem::margins),
    field("lp", &PlotItem::lp),
    field("histHeightScale", &PlotItem::histHeightScale),
    field("histNorm", &PlotItem::histNorm),
    field("histSmooth", &PlotItem::histSmooth),
    field("histSmoothAmount", &PlotItem::histSmoothAmount),
    field("normalizeByCount", &PlotItem::normalizeByCount),
    field("colorGamma", &PlotItem::colorGamma),
    field("colorMode", &PlotItem::colorMode),
    field("contourShowDots", &PlotItem::contourShowDots),
    field("contourLevelCount", &PlotItem::contourLevelCount),
    field("opaqueBg", &PlotItem::opaqueBg),
    field("mfiAxis", &PlotItem::mfiAxis),
    field("showMFI", &PlotItem::showMFI),
    field("showGeoMean", &PlotItem::showGeoMean),
    field("showMedianStat", &PlotItem::showMedianStat),
    field("showMode", &PlotItem::showMode),
    field("showPct", &PlotItem::showPct),
    field("showGateNames", &PlotItem::showGateNames),
    field("statNumOnly", &PlotItem::statNumOnly),
    field("shortenFname", &PlotItem::shortenFname),
    field("showAxisNames", &PlotItem::showAxisNames),
    field("showFileName", &PlotItem::showFileName),
    field("noMetalGates", &PlotItem::noMetalGates),
    field("plotW", &PlotItem::plotW),
    field("plotH", &PlotItem::plotH),
    field("axisLabel_x", &PlotItem::axisLabel_x),
    field("axisLabel_y", &PlotItem::axisLabel_y),
    field("gloss", &PlotItem::gloss),
    field("_fname", &PlotItem::_fname),
    field("freeAspect", &PlotItem::freeAspect));

}  // namespace

// Equality needs `extra` to match too, so two items with equal fields differ if one carries an
// unknown key that the other lacks.
KESTRILO_RECORD_CODING_WITH_EXTRA(PlotItem, kPlotItemFields, extra)

}  // namespace kestrilo
