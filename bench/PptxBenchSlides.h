/*
 * Builds the annotations by arithmetic on the index alone, so a given slide number yields the same
 * list on each call. The slide number only shifts which kind each index gets; positions, colours
 * and labels stay the same. Every annotation carries the fields of all kinds, whatever its type.
 */
#pragma once
// The annotations of one benchmark slide: 200 of seven kinds spread over a 960 x 540 page, the same
// for the PowerPoint export and import benches.
#include "foundation/NumberText.h"
#include "workspace_model/Annotation.h"

#include <vector>

namespace kestrilo::bench {

inline std::vector<Annotation> slideAnnotations(int slide) {
    std::vector<Annotation> out;
    static const char* kTypes[] = {"rect", "ellipse", "line", "arrow", "polygon", "bezier", "text"};
    for (int i = 0; i < 200; ++i) {
        Annotation a;
        a.id = "a" + NumberText::integer(i);
        // On slide 2, index 6 gives 8 % 7 = 1, an ellipse. The slide must not be negative, or the
        // remainder could index before the array.
        a.type = kTypes[(i + slide) % 7];
        a.x = 10.0 + (i * 37) % 900;
        a.y = 10.0 + (i * 53) % 500;
        a.w = 40;
        a.h = 30;
        a.x2 = *a.x + 50;
        a.y2 = *a.y + 20;
        a.color = "#336699";
        a.fillColor = i % 3 ? "#ffcc00" : "none";
        a.rotation = i % 5 == 0 ? 15.0 : 0.0;
        a.points = std::vector<std::vector<double>>{{*a.x, *a.y}, {*a.x + 30, *a.y + 5}, {*a.x + 12, *a.y + 25}};
        a.closed = true;
        a.commands = std::vector<BezierCmd2>{{"M", *a.x, *a.y, {}, {}, {}, {}},
                                             {"C", *a.x + 40, *a.y + 30, *a.x + 5, *a.y + 5, *a.x + 20, *a.y + 40}};
        a.text = "Label " + NumberText::integer(i);
        a.size = a.type == "text" ? 12.0 : 1.5;
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace kestrilo::bench
