/*
 * Keeps composed layout entries resident between frames and holds the display list drawn from
 * them. updateResidentBuffers stores new or revised entries and collects the keys in use, and the
 * prune methods then drop stored entries whose keys are not in the set they are given. Entries and
 * their kinds sit in two maps under the same key, so both must change together. setDisplayList
 * swaps the list and drops image textures it no longer names.
 */
#include "layout_editor/LayoutSurfaces.h"

#include <variant>

namespace sorvane {

void AnnotSurface::updateResidentBuffers(const std::vector<AnnotStore::ResidentComposedItem>& composed,
                                         const std::string& layoutKey, std::unordered_set<std::string>& textureIds,
                                         std::unordered_set<std::string>& geometryKeys,
                                         std::unordered_set<std::string>& itemKeys,
                                         std::unordered_set<std::string>& glyphKeys, std::vector<std::string>& orderedKeys) {
    for (const AnnotStore::ResidentComposedItem& entry : composed) {
        std::string key;
        uint64_t revision = 0;
        char kind = 'g';
        if (const auto* geom = std::get_if<AnnotStore::ResidentGeom>(&entry)) {
            // Layout key, kind tag and own key are joined with the 0x1f separator, so the same key
            // under another layout or kind stays distinct. A tag letter from a to f would be read
            // as part of the hex escape.
            key = layoutKey + "\x1fg\x1f" + geom->key;
            revision = geom->revision;
            geometryKeys.insert(key);
        } else {
            const auto& item = std::get<AnnotStore::ResidentItem>(entry);
            revision = item.revision;
            bool text = false;
            for (const AnnotStore::ComposedItem& value : item.values) {
                if (const auto* tex = std::get_if<AnnotStore::TexItem>(&value)) textureIds.insert(tex->id);
                if (std::holds_alternative<AnnotStore::TextItem>(value)) text = true;
            }
            // One text value makes the whole item a glyph entry, even when it also holds images.
            kind = text ? 't' : 'i';
            key = layoutKey + (text ? "\x1ft\x1f" : "\x1fi\x1f") + item.key;
            (text ? glyphKeys : itemKeys).insert(key);
        }
        orderedKeys.push_back(key);
        auto found = resident_.find(key);
        // Keys are collected before this check, so an unchanged entry is still reported as in use
        // and survives pruning.
        if (found != resident_.end() && found->second.revision == revision) continue;
        resident_[key] = Resident{revision, entry};
        kinds_[key] = kind;
        ++residentEntriesMade;
    }
}

void AnnotSurface::prune(const std::unordered_set<std::string>& keep, char kind) {
    for (auto it = resident_.begin(); it != resident_.end();) {
        if (kinds_[it->first] == kind && !keep.count(it->first)) {
            // The kind goes first because its key is read through the iterator that the next line
            // invalidates.
            kinds_.erase(it->first);
            it = resident_.erase(it);
        } else {
            ++it;
        }
    }
}

void AnnotSurface::pruneResidentGeometry(const std::unordered_set<std::string>& keep) { prune(keep, 'g'); }
void AnnotSurface::pruneResidentDrawItems(const std::unordered_set<std::string>& keep) { prune(keep, 'i'); }
void AnnotSurface::pruneResidentGlyphBuffers(const std::unordered_set<std::string>& keep) { prune(keep, 't'); }

void AnnotSurface::setDisplayList(AnnotDisplayList list) {
    // Textures the list no longer names go with the old list.
    for (auto it = imageTextures.begin(); it != imageTextures.end();)
        it = list.textureIds.count(it->first) ? std::next(it) : imageTextures.erase(it);
    // The texture sweep above reads list.textureIds, so the move has to come after it.
    list_ = std::move(list);
    ++displayListsSet;
}

// Only the viewport is carried into the empty list; imageTextures and the resident entries stay.
void AnnotSurface::clearDisplayList(const float viewport[4]) {
    list_ = AnnotDisplayList{};
    for (int i = 0; i < 4; ++i) list_.viewport[i] = viewport[i];
}

void AnnotSurface::makeImageTexture(const std::string& id, const std::string& dataUrl, double) { imageTextures[id] = dataUrl; }

}  // namespace sorvane
