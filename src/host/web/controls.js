// The page's pads and touch controls. Pads go through the Gamepad API, read once a frame, each
// button and stick direction numbered as the window numbers a pad's (SDL's game-controller
// numbers), so both take the same bindings; the first two pads fly the left and the right
// ship. On touch screens each side has its nine controls in the key chart's 3 x 3 block, and
// the menu its eight keys; every finger is its own pointer, so both players can hold several.
'use strict';

// eslint-disable-next-line no-unused-vars
const NovaControls = (() => {
  // The standard mapping's buttons as SDL numbers them (a b x y back guide start leftstick
  // rightstick leftshoulder rightshoulder dpup dpdown dpleft dpright).
  const kButtons = { 0: 0, 1: 1, 2: 2, 3: 3, 4: 9, 5: 10, 8: 4, 9: 6, 10: 7, 11: 8, 12: 11, 13: 12, 14: 13, 15: 14, 16: 5 };
  const axisInput = (axis, negative) => 32 + 2 * axis + (negative ? 1 : 0);
  const kTriggers = { 6: axisInput(4, false), 7: axisInput(5, false) };
  // As the window's: a direction is held past 12000 of 32767 and let go under 9000.
  const kPress = 12000 / 32767;
  const kRelease = 9000 / 32767;

  const held = (wasHeld, value) => (wasHeld ? value > kRelease : value > kPress);

  // What one pad holds now, as a set of inputs, given what it held before.
  function padInputs(pad, before) {
    const now = new Set();
    pad.buttons.forEach((button, i) => {
      if (i in kTriggers) {
        if (held(before.has(kTriggers[i]), button.value)) now.add(kTriggers[i]);
      } else if (i in kButtons && button.pressed) {
        now.add(kButtons[i]);
      }
    });
    pad.axes.slice(0, 4).forEach((value, axis) => {
      for (const negative of [false, true]) {
        const input = axisInput(axis, negative);
        if (held(before.has(input), negative ? -value : value)) now.add(input);
      }
    });
    return now;
  }

  function startPads(module) {
    if (!navigator.getGamepads) return;
    let heldBy = [new Set(), new Set()];
    const poll = () => {
      const pads = [...navigator.getGamepads()].filter((p) => p && p.connected).slice(0, 2);
      const next = [0, 1].map((slot) => (pads[slot] ? padInputs(pads[slot], heldBy[slot]) : new Set()));
      next.forEach((now, slot) => {
        for (const input of heldBy[slot]) if (!now.has(input)) module._nd_pad(slot, input, 0);
        for (const input of now) if (!heldBy[slot].has(input)) module._nd_pad(slot, input, 1);
      });
      heldBy = next;
      requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  }

  // The key chart's block, row by row, and the menu's keys.
  const kActions = ['Phaser', 'Cloak', 'Torpedo', '◀ Turn', 'Thrust', 'Turn ▶', '▶ Energy', 'Jump', '▶ Shield'];
  const kMenu = ['Exit', 'Play', 'Robot L', 'Robot R', 'Planet', 'Gravity', 'Pause', 'Sound'];

  const isTouch = () => navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches;

  function button(label, control, module) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.control = String(control);
    const pointers = new Set();
    const down = (e) => {
      e.preventDefault();
      if (b.setPointerCapture) b.setPointerCapture(e.pointerId);
      if (pointers.size === 0) module._nd_touch(control, 1);
      pointers.add(e.pointerId);
      b.classList.add('held');
    };
    const up = (e) => {
      if (!pointers.delete(e.pointerId)) return;
      if (pointers.size === 0) {
        module._nd_touch(control, 0);
        b.classList.remove('held');
      }
    };
    b.addEventListener('pointerdown', down);
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) b.addEventListener(type, up);
    b.addEventListener('contextmenu', (e) => e.preventDefault());
    return b;
  }

  function startTouch(module, where) {
    if (!isTouch()) return;
    document.body.classList.add('touch');
    const sides = ['left', 'right'].map((side, s) => {
      const block = document.createElement('div');
      block.className = `touch-side touch-${side}`;
      kActions.forEach((label, a) => block.append(button(label, 9 * s + a, module)));
      return block;
    });
    const menu = document.createElement('div');
    menu.className = 'touch-menu';
    kMenu.forEach((label, m) => menu.append(button(`F${m + 1} ${label}`, 18 + m, module)));
    where.append(sides[0], menu, sides[1]);
  }

  return { startPads, startTouch };
})();
