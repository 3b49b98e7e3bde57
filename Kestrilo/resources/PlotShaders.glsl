// Shader functions of the plot and annotation views, one GLSL 4.30 stage per "//! function" section,
// found by name. Tile-pixel positions (y down) map onto clip space through u_tile; annotation
// positions through u_transform = (a, b, c, d): clip = (a·x + c, b·y + d). Attribute locations:
// 0 position, 1 colour, 2 texture coordinate. The "//! common" section opens every stage.

//! common
vec4 tileToClip(vec2 p, vec2 tile) { return vec4(p.x / tile.x * 2.0 - 1.0, 1.0 - p.y / tile.y * 2.0, 0.0, 1.0); }
vec4 layoutToClip(vec2 p, vec4 t) { return vec4(t.x * p.x + t.z, t.y * p.y + t.w, 0.0, 1.0); }

//! function vertex_solid
layout(location = 0) in vec2 a_position;
uniform vec2 u_tile;
void main() {
    gl_Position = tileToClip(a_position, u_tile);
}

//! function fragment_solid
uniform vec4 u_color;
out vec4 o_color;
void main() { o_color = u_color; }

//! function vertex_geom
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
uniform vec2 u_tile;
out vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = tileToClip(a_position, u_tile);
}

//! function fragment_geom
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; }

//! function vertex_glyph
layout(location = 0) in vec2 a_position;
layout(location = 2) in vec2 a_uv;
uniform vec2 u_tile;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = tileToClip(a_position, u_tile);
}

//! function fragment_glyph
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_textColor;
out vec4 o_color;
void main() {
    // Tick glyphs are drawn at about a quarter of the atlas size: the finer mip level keeps their
    // stems, and the square root gives the thin strokes of small digits their full dark grey.
    float coverage = texture(u_texture, v_uv, -1.0).r;  // white glyphs on black
    o_color = vec4(u_textColor.rgb, u_textColor.a * sqrt(coverage));
}

//! function vertex_density
layout(location = 0) in vec2 a_position;
layout(location = 2) in vec2 a_uv;
uniform vec2 u_tile;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = tileToClip(a_position, u_tile);
}

//! function fragment_density
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 o_color;
void main() { o_color = texture(u_texture, v_uv); }

//! function fragment_layer
// A group's layer, premultiplied, laid in at the group's opacity (every component of u_color).
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
out vec4 o_color;
void main() { o_color = texture(u_texture, v_uv) * u_color; }

//! function fragment_resolve
// A multisampled frame resolved by the program itself: each pixel the mean of its u_mode samples. A
// driver's own resolve builds its code per context at the first, in the frame that needs it.
uniform sampler2DMS u_texture;
uniform int u_mode;
out vec4 o_color;
void main() {
    const ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < u_mode; ++i) sum += texelFetch(u_texture, at, i);
    o_color = sum / float(max(u_mode, 1));
}

//! function vertex_point
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
uniform vec2 u_tile;
uniform float u_pointSize;  // drawable pixels; below one, the share of a pixel a dot darkens
out vec4 v_color;
void main() {
    v_color = vec4(a_color.rgb, a_color.a * min(u_pointSize * u_pointSize, 1.0));
    gl_PointSize = max(u_pointSize, 1.0);
    gl_Position = tileToClip(a_position, u_tile);
}

//! function fragment_point
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; }

//! function vertex_annotgeom
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
uniform vec4 u_transform;
out vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = layoutToClip(a_position, u_transform);
}

//! function vertex_annotinstanced
// One form drawn once per instance: the instance moves it (the sum is the placed vertex's, to the
// bit) and gives every vertex its colour.
layout(location = 0) in vec2 a_position;
layout(location = 3) in vec2 a_offset;
layout(location = 4) in vec4 a_instanceColor;
uniform vec4 u_transform;
out vec4 v_color;
void main() {
    v_color = a_instanceColor;
    gl_Position = layoutToClip(a_position + a_offset, u_transform);
}

//! function vertex_annotdensity
layout(location = 0) in vec2 a_position;
layout(location = 2) in vec2 a_uv;
uniform vec4 u_transform;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = layoutToClip(a_position, u_transform);
}

//! function vertex_annotglyph
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform vec4 u_transform;
out vec4 v_color;
out vec2 v_uv;
void main() {
    v_color = a_color;
    v_uv = a_uv;
    gl_Position = layoutToClip(a_position, u_transform);
}

//! function fragment_annotglyph
in vec4 v_color;  // not premultiplied
in vec2 v_uv;
uniform sampler2D u_texture;  // one channel of coverage
out vec4 o_color;
void main() { o_color = vec4(v_color.rgb, v_color.a * texture(u_texture, v_uv).r); }

//! function vertex_annotunified
// u_mode stands in for the base instance: 0 geometry (colour per vertex), 1 glyphs (coverage from the atlas).
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform vec4 u_transform;
uniform int u_mode;
out vec4 v_color;
out vec2 v_uv;
flat out int v_mode;
void main() {
    v_color = a_color;
    v_uv = a_uv;
    v_mode = u_mode;
    gl_Position = layoutToClip(a_position, u_transform);
}

//! function fragment_annotunified
in vec4 v_color;
in vec2 v_uv;
flat in int v_mode;
uniform sampler2D u_texture;
out vec4 o_color;
void main() {
    if (v_mode == 0) o_color = v_color;
    else o_color = vec4(v_color.rgb, v_color.a * texture(u_texture, v_uv).r);
}
