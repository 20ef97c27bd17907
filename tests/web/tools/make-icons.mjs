// Draws the controller's two icons and writes them as PNG files:
//   controller/icons/icon-192.png     the home-screen icon
//   controller/icons/apple-touch-icon.png  the same at 180 x 180, opaque, for
//                                     iOS "Add to Home Screen"
//   controller/icons/icon-cursor.png  the pointer the receiver paints into the
//                                     screen stream, centred on the pointer, so
//                                     the arrow's tip sits at the image centre
// Usage: node tests/web/tools/make-icons.mjs
// Shapes are rasterised with 4x4 supersampling; the PNG writer uses only zlib.
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const ICONS = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'controller', 'icons');

const BG = [0x1a, 0x1a, 0x2e];
const SURFACE = [0x16, 0x21, 0x3e];
const ACCENT = [0xe9, 0x45, 0x60];
const WHITE = [0xee, 0xee, 0xee];

// ---- PNG ---------------------------------------------------------------
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- geometry ----------------------------------------------------------
function insidePolygon(x, y, pts) {
  let inside = false;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const [xi, yi] = pts[i];
    const [xj, yj] = pts[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function segmentDistance(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(x - ax - t * dx, y - ay - t * dy);
}

function polygonDistance(x, y, pts) {
  let d = Infinity;
  for (let i = 0; i < pts.length; i++) d = Math.min(d, segmentDistance(x, y, pts[i], pts[(i + 1) % pts.length]));
  return d;
}

function insideRoundedRect(x, y, x0, y0, x1, y1, r) {
  const cx = Math.max(x0 + r, Math.min(x1 - r, x));
  const cy = Math.max(y0 + r, Math.min(y1 - r, y));
  return Math.hypot(x - cx, y - cy) <= r;
}

// A sample function returns [r, g, b, a] (a in 0..1) for a point, or null.
function render(size, sample) {
  const SS = 4;
  const out = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const c = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS);
          if (!c) continue;
          r += c[0] * c[3];
          g += c[1] * c[3];
          b += c[2] * c[3];
          a += c[3];
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
      }
      out[o + 3] = Math.round((a / (SS * SS)) * 255);
    }
  }
  return out;
}

// The pointer arrow with its tip at (0, 0), pointing up-left, one unit tall.
const ARROW = [
  [0, 0], [0, 1], [0.26, 0.76], [0.42, 1.1], [0.56, 1.04], [0.41, 0.7], [0.74, 0.7],
];

function arrowAt(tipX, tipY, scale) {
  return ARROW.map(([x, y]) => [tipX + x * scale, tipY + y * scale]);
}

// ---- icon-192 ----------------------------------------------------------
// The home-screen icon, drawn on its 192-pixel grid and rendered at `out`
// pixels.
function homeIcon(out = 192) {
  const size = 192;
  const k = size / out;
  const phone = [48, 30, 144, 162];
  const screen = [58, 46, 134, 136];
  const arrow = arrowAt(82, 64, 62);
  return render(out, (ox, oy) => {
    const x = ox * k;
    const y = oy * k;
    // Full-bleed background so launchers that mask the icon keep the colour.
    let c = [...BG, 1];
    const glow = Math.hypot(x - 96, y - 96) / 96;
    c = [BG[0] + (SURFACE[0] - BG[0]) * (1 - glow), BG[1] + (SURFACE[1] - BG[1]) * (1 - glow),
         BG[2] + (SURFACE[2] - BG[2]) * (1 - glow), 1].map((v, i) => (i < 3 ? Math.max(0, v) : v));
    if (insideRoundedRect(x, y, ...phone, 18)) c = [...WHITE, 1];
    if (insideRoundedRect(x, y, ...screen, 6)) c = [...SURFACE, 1];
    if (insideRoundedRect(x, y, 86, 146, 106, 151, 2.5)) c = [...SURFACE, 1];
    if (insidePolygon(x, y, arrow) || polygonDistance(x, y, arrow) < 4) {
      c = insidePolygon(x, y, arrow) && polygonDistance(x, y, arrow) >= 4 ? [...ACCENT, 1] : [...WHITE, 1];
    }
    return c;
  });
}

// ---- icon-cursor -------------------------------------------------------
function cursorIcon() {
  const size = 96;
  const arrow = arrowAt(48, 48, 42);
  const shadow = arrowAt(50.5, 51, 42);
  return render(size, (x, y) => {
    const d = polygonDistance(x, y, arrow);
    const inside = insidePolygon(x, y, arrow);
    if (inside && d >= 3.5) return [...ACCENT, 1];
    if (inside || d < 3.5) return [255, 255, 255, 1];
    const ds = polygonDistance(x, y, shadow);
    if (insidePolygon(x, y, shadow) || ds < 4) return [0, 0, 0, 0.45];
    return null;
  });
}

mkdirSync(ICONS, { recursive: true });
writeFileSync(join(ICONS, 'icon-192.png'), encodePng(192, 192, homeIcon()));
writeFileSync(join(ICONS, 'apple-touch-icon.png'), encodePng(180, 180, homeIcon(180)));
writeFileSync(join(ICONS, 'icon-cursor.png'), encodePng(96, 96, cursorIcon()));
console.log(`icons written to ${ICONS}`);
