// Turns touches on the trackpad surface into pointer actions. Pure logic:
// it is fed pointer positions with timestamps (milliseconds) and calls the
// sink's move(dx, dy), scroll(dx, dy), click(button), dblclick(button),
// down(button) and up(button). Its one timer (a tap's held-back click) runs
// on the timers given, setTimeout by default.
//
//   one finger moving             pointer motion (with gentle acceleration);
//                                 a touch held past a tap moves even by a pixel
//   one-finger tap                left click, once DRAG_GAP_MS have passed
//   two taps                      left double click
//   tap, then touch again & move  left-button drag (down ... up), no click
//   two-finger tap                right click
//   three-finger tap              middle click
//   two fingers moving            wheel, 120 units per notch, fractions kept
//
// A tap's click waits out the drag window, as on a laptop's trackpad: a
// second touch that slides within it turns the tap into the start of a
// drag, and clicking first would make the PC see a double click.

export const TAP_MAX_MS = 250;
export const MULTI_TAP_MAX_MS = 350;
export const TAP_SLOP_PX = 6;
// Long enough for a tap-then-slide at a relaxed pace (laptop trackpads
// wait 250-300 ms; a touch screen adds its own delivery time to the gap),
// short enough that a single tap's click does not feel late.
export const DRAG_GAP_MS = 300;
export const DRAG_RADIUS_PX = 40;
// 120 wheel units (one notch) per 30 pixels of finger travel at speed 1.
export const SCROLL_UNITS_PER_PX = 4;

// Faster strokes move further: the gain grows from 1 to 2.5 with speed
// (pixels per millisecond).
export function acceleration(speed) {
  return 1 + Math.min(1.5, Math.max(0, speed - 0.3) * 1.2);
}

export class TrackpadGestures {
  constructor(sink, options = {}, timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id) }) {
    this.sink = sink;
    this.options = { sensitivity: 1.5, scrollSpeed: 1, naturalScroll: true, ...options };
    this.timers = timers;
    this.pointers = new Map();
    this.gesture = null;
    this.heldTap = null; // a tap whose click waits for the drag window to pass
  }

  setOptions(options) {
    Object.assign(this.options, options);
  }

  get active() {
    return this.pointers.size > 0;
  }

  down(id, x, y, t) {
    if (this.pointers.size === 0) {
      const held = this.heldTap;
      this.heldTap = null;
      let follows = false;
      if (held) {
        this.timers.clear(held.timer);
        follows = t - held.t <= DRAG_GAP_MS && Math.hypot(x - held.x, y - held.y) <= DRAG_RADIUS_PX;
        // Too late or too far: the first tap was a click of its own.
        if (!follows) this.sink.click('left');
      }
      this.gesture = {
        start: t,
        maxCount: 0,
        moved: false,
        scrolled: false,
        dragging: false,
        pending: [0, 0],
        // This touch follows a tap: sliding drags, a tap double-clicks, and
        // anything else first pays the tap's click (owesClick).
        dragCandidate: follows,
        owesClick: follows,
      };
    }
    this.pointers.set(id, { x, y, sx: x, sy: y, t });
    const g = this.gesture;
    g.maxCount = Math.max(g.maxCount, this.pointers.size);
    if (this.pointers.size >= 2) {
      this._payClick(g);
      this.centroid = this._centroid();
    }
  }

  move(id, x, y, t) {
    const p = this.pointers.get(id);
    const g = this.gesture;
    if (!p || !g) return;
    const dx = x - p.x;
    const dy = y - p.y;
    const dt = Math.max(1, t - p.t);
    p.x = x;
    p.y = y;
    p.t = t;
    if (g.maxCount === 1) {
      this._moveOne(g, p, dx, dy, dt, t);
    } else if (this.pointers.size === 2 && g.maxCount === 2) {
      this._scrollTwo(g);
    }
  }

  up(id, x, y, t) {
    if (!this.pointers.has(id)) return;
    this.move(id, x, y, t);
    this.pointers.delete(id);
    if (this.pointers.size >= 2) this.centroid = this._centroid();
    if (this.pointers.size > 0 || !this.gesture) return;
    const g = this.gesture;
    this.gesture = null;
    const duration = t - g.start;
    if (g.dragging) {
      this.sink.up('left');
    } else if (g.maxCount === 1 && !g.moved && duration <= TAP_MAX_MS) {
      if (g.owesClick) {
        g.owesClick = false;
        this.sink.dblclick('left');
      } else {
        const tap = { x, y, t };
        tap.timer = this.timers.set(() => {
          if (this.heldTap !== tap) return;
          this.heldTap = null;
          this.sink.click('left');
        }, DRAG_GAP_MS);
        this.heldTap = tap;
      }
    } else {
      this._payClick(g);
      if (g.maxCount === 2 && !g.scrolled && duration <= MULTI_TAP_MAX_MS) {
        this.sink.click('right');
      } else if (g.maxCount >= 3 && !g.moved && !g.scrolled && duration <= MULTI_TAP_MAX_MS) {
        this.sink.click('middle');
      }
    }
  }

  // The touch was taken away (by the system, a scroll of the page ...):
  // a drag in progress is released, the cancelled touch clicks nothing (a
  // tap before it still gets its click).
  cancel(id) {
    if (!this.pointers.delete(id) || this.pointers.size > 0) return;
    if (this.gesture && this.gesture.dragging) this.sink.up('left');
    if (this.gesture) this._payClick(this.gesture);
    this.gesture = null;
  }

  // The tap before this gesture did not start a drag or a double click: its
  // click goes out now.
  _payClick(g) {
    if (!g.owesClick) return;
    g.owesClick = false;
    this.sink.click('left');
  }

  _moveOne(g, p, dx, dy, dt, t) {
    const gain = this.options.sensitivity * acceleration(Math.hypot(dx, dy) / dt);
    if (!g.moved) {
      // Small wobbles of a tap stay put. Once the finger leaves the slop, or
      // has stayed down longer than a tap can and moved at all (a careful
      // nudge), the travel held back so far is sent too.
      g.pending[0] += dx * gain;
      g.pending[1] += dy * gain;
      const inSlop = Math.hypot(p.x - p.sx, p.y - p.sy) <= TAP_SLOP_PX;
      const nudged = t - g.start > TAP_MAX_MS && (g.pending[0] !== 0 || g.pending[1] !== 0);
      if (inSlop && !nudged) return;
      g.moved = true;
      if (g.dragCandidate) {
        // The tap and this slide are one drag: its click is never sent.
        g.owesClick = false;
        g.dragging = true;
        this.sink.down('left');
      }
      this.sink.move(g.pending[0], g.pending[1]);
      return;
    }
    this.sink.move(dx * gain, dy * gain);
  }

  _scrollTwo(g) {
    const c = this._centroid();
    const dx = c.x - this.centroid.x;
    const dy = c.y - this.centroid.y;
    this.centroid = c;
    const travelled = [...this.pointers.values()].some((p) => Math.hypot(p.x - p.sx, p.y - p.sy) > TAP_SLOP_PX);
    if (!travelled && !g.scrolled) return;
    g.scrolled = true;
    const k = SCROLL_UNITS_PER_PX * this.options.scrollSpeed * (this.options.naturalScroll ? 1 : -1);
    // Natural: the content follows the fingers. Fingers moving down show
    // what is above (wheel away from the user, positive); fingers moving
    // right show what is to the left (horizontal wheel negative).
    if (dx !== 0 || dy !== 0) this.sink.scroll(-dx * k, dy * k);
  }

  _centroid() {
    let x = 0;
    let y = 0;
    for (const p of this.pointers.values()) {
      x += p.x;
      y += p.y;
    }
    return { x: x / this.pointers.size, y: y / this.pointers.size };
  }
}
