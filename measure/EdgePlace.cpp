/*
 * Copies each edge's name and rectangle into an area of kind Edge; its centre, direction, field
 * and orientation stay behind.
 */
#include "measure/EdgePlace.h"

AreaSet edgeAreaSet(const QVector<EdgePlace> &edges)
{
    AreaSet set;
    set.measures.reserve(edges.size());
    for (const EdgePlace &edge : edges) {
        MeasureArea area;
        area.name = edge.name;
        area.kind = AreaKind::Edge;
        area.place.rect = edge.rect;
        set.measures.append(area);
    }
    return set;
}
