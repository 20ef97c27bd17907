// The screen stream's binary frames and how they are laid on the canvas.
//
// A frame is a 16-byte header of four signed 32-bit little-endian integers
// (viewport x, y, width, height in screen pixels) followed by a JPEG image of
// that viewport. A tap goes back as fractions of the frame under the finger
// together with that frame's header.

export const HEADER_BYTES = 16;

export function decodeFrame(buffer) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength <= HEADER_BYTES) return null;
  const view = new DataView(buffer);
  return {
    x: view.getInt32(0, true),
    y: view.getInt32(4, true),
    width: view.getInt32(8, true),
    height: view.getInt32(12, true),
    jpeg: new Uint8Array(buffer, HEADER_BYTES),
  };
}

// The smallest rectangle of the image's aspect that covers the whole box,
// so the picture fills it with no bars; what overhangs is cut off. The
// anchors (0 start, 0.5 centre, 1 end) say where the rectangle sits in each
// direction: a viewport held at an edge of the screen keeps that edge (and
// the pointer near it) in sight.
export function coverRect(boxW, boxH, imageW, imageH, anchorX = 0.5, anchorY = 0.5) {
  if (imageW <= 0 || imageH <= 0 || boxW <= 0 || boxH <= 0) return { x: 0, y: 0, width: 0, height: 0 };
  const scale = Math.max(boxW / imageW, boxH / imageH);
  const width = imageW * scale;
  const height = imageH * scale;
  return { x: (boxW - width) * anchorX, y: (boxH - height) * anchorY, width, height };
}

// Where the frame's viewport lies on a screen of screenW x screenH: 0 at the
// start edge, 1 at the end edge, 0.5 in between (or unknown).
export function frameAnchor(frame, screenW, screenH) {
  const along = (start, size, screen) => {
    if (screen <= 0 || size >= screen) return 0.5;
    if (start <= 0) return 0;
    if (start + size >= screen) return 1;
    return 0.5;
  };
  return { x: along(frame.x, frame.width, screenW), y: along(frame.y, frame.height, screenH) };
}

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

export function clampZoom(zoom) {
  if (!Number.isFinite(zoom)) return 2;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}
