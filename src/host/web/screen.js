// The page's screen: the game's 640 x 200 picture drawn into a canvas sized in device pixels,
// so the browser never scales it again. With WebGL the picture goes up as one byte a pixel and
// the GPU scales it by the window's sharp rule: whole-number nearest-neighbour to at least the
// output's size, then linear down to it, so an edge is blended over at most one device pixel.
// Without WebGL, or where only the processor would draw it, a 640 x 200 canvas is scaled by
// CSS with `image-rendering: pixelated`.
'use strict';

// eslint-disable-next-line no-unused-vars
class NovaScreen {
  // `renderer`: auto (WebGL where the browser has a graphics processor for it, else the 2D
  // canvas), gpu (WebGL even drawn by the processor) or cpu (the 2D canvas).
  constructor(canvas, renderer = 'auto') {
    this.canvas = canvas;
    this.rgb = 0xffffff;
    this.look = 'sharp';
    // WebGL drawn on the processor costs several cores for this picture; the browser's own
    // scaling of a small canvas costs a fraction of one.
    this.gl = renderer === 'cpu' ? null : canvas.getContext('webgl', { alpha: false, antialias: false, depth: false,
      preserveDrawingBuffer: false, failIfMajorPerformanceCaveat: renderer === 'auto' });
    this.wantsRgba = !this.gl || (renderer === 'auto' && NovaScreen.drawnByProcessor(this.gl)) || !this.setUp();
    if (this.wantsRgba) {
      if (this.gl) {
        // A canvas that gave out a WebGL context gives no 2D one: a fresh one takes its place.
        const fresh = canvas.cloneNode(false);
        canvas.replaceWith(fresh);
        this.canvas = canvas = fresh;
      }
      this.gl = null;
      canvas.width = 640;
      canvas.height = 200;
      canvas.classList.add('pixelated');
      this.context = canvas.getContext('2d');
      this.image = new ImageData(640, 200);
    }
    this.size = [0, 0];
    this.shift = [0, 0];
    this.observe();
    // A lost context comes back blank: the next picture fills it again.
    canvas.addEventListener('webglcontextlost', (e) => e.preventDefault());
    canvas.addEventListener('webglcontextrestored', () => { this.uploaded = false; this.setUp(); });
  }

  // Whether the WebGL context is a software one (the browser's failIfMajorPerformanceCaveat is
  // not always told).
  static drawnByProcessor(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    return /swiftshader|llvmpipe|softpipe|software/i.test(name);
  }

  setUp() {
    const gl = this.gl;
    const vertex = 'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }';
    // Each axis alike: the output pixel's centre in the whole-number enlargement, its two
    // neighbours there, and the source pixels they come from.
    const fragment = `
      precision highp float;
      uniform sampler2D picture;
      uniform sampler2D before;
      uniform float afterglow;
      uniform vec2 size;
      uniform vec2 step;
      uniform vec3 lit;
      uniform float crt;
      // Where to sample along one axis: the source pixel's centre, moved towards the next one by
      // the weight of the second tap, so the texture's own linear filter does the blending.
      float tap(float j, float source, float shown, float k) {
        float inter = source * k;
        float u = clamp((j + 0.5) * inter / shown - 0.5, 0.0, inter - 1.0);
        float i0 = floor(u);
        float i1 = min(i0 + 1.0, inter - 1.0);
        float a = floor((i0 + 0.5) / k);
        float b = floor((i1 + 0.5) / k);
        return (a + 0.5 + (b - a) * (u - i0)) / source;
      }
      void main() {
        float i = size.y - gl_FragCoord.y - 0.5;
        vec2 at = vec2(tap(gl_FragCoord.x - 0.5, 640.0, size.x, step.x), tap(i, 200.0, size.y, step.y));
        float v = texture2D(picture, at).r;
        if (crt > 0.5) {
          // Scanlines between the rows, a soft glow from the neighbours, and what was lit a
          // moment ago fading rather than going out at once.
          float row = fract((i + 0.5) * 200.0 / size.y);
          float line = 0.55 + 0.45 * sin(3.14159265 * row);
          vec2 dx = vec2(1.0 / 640.0, 0.0);
          vec2 dy = vec2(0.0, 1.0 / 200.0);
          float glow = 0.12 * (texture2D(picture, at - dx).r + texture2D(picture, at + dx).r +
                               texture2D(picture, at - dy).r + texture2D(picture, at + dy).r);
          v = min(1.0, max(v, afterglow * texture2D(before, at).r) * line + glow);
        }
        gl_FragColor = vec4(lit * v, 1.0);
      }`;
    const shader = (type, text) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
    };
    const vs = shader(gl.VERTEX_SHADER, vertex);
    const fs = shader(gl.FRAGMENT_SHADER, fragment);
    if (!vs || !fs) return false;
    const program = gl.createProgram();
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return false;
    gl.useProgram(program);
    this.uniforms = {};
    for (const name of ['size', 'step', 'lit', 'crt', 'afterglow', 'picture', 'before']) this.uniforms[name] = gl.getUniformLocation(program, name);
    gl.uniform1i(this.uniforms.picture, 0);
    gl.uniform1i(this.uniforms.before, 1);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    const p = gl.getAttribLocation(program, 'p');
    gl.enableVertexAttribArray(p);
    gl.vertexAttribPointer(p, 2, gl.FLOAT, false, 0, 0);
    // The picture and the one before it, for the CRT look's afterglow; they swap each picture.
    this.textures = [0, 1].map(() => {
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      // Linear: the shader samples between two pixels only where the sharp rule blends them.
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, 640, 200, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, null);
      return texture;
    });
    this.afterglow = 0;
    return true;
  }

  // The canvas follows its box in device pixels, exactly where the browser reports them.
  observe() {
    if (this.wantsRgba) return;
    const resize = (width, height) => {
      if (width === this.size[0] && height === this.size[1]) return;
      this.size = [width, height];
      this.canvas.width = width;
      this.canvas.height = height;
      this.redraw();
    };
    const fallback = () => {
      // Measured as the page's style lays it out, not as last pinned.
      this.canvas.style.width = '';
      this.canvas.style.height = '';
      const r = this.canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      // A box of whole device pixels on whole device pixels, or the browser scales the canvas
      // again by a hair and blurs every edge: sizes and places in steps of `k` CSS pixels, the
      // fewest that make whole device pixels (1 at a ratio of 1, 2 or 3; 4 at 1.25).
      let k = 1;
      while (k < 64 && Math.abs(k * ratio - Math.round(k * ratio)) > 1e-6) k++;
      const [cssW, cssH] = [Math.max(k, Math.floor(r.width / k) * k), Math.max(k, Math.floor(r.height / k) * k)];
      const [w, h] = [Math.round(cssW * ratio), Math.round(cssH * ratio)];
      if (cssW !== r.width || cssH !== r.height) {
        this.canvas.style.width = `${cssW}px`;
        this.canvas.style.height = `${cssH}px`;
      }
      // Where the box is without the shift given last time, moved on to the next step.
      const at = this.canvas.getBoundingClientRect();
      const [left, top] = [at.left - this.shift[0], at.top - this.shift[1]];
      const onStep = (v) => Math.ceil(v / k - 1e-6) * k - v;
      this.shift = [onStep(left), onStep(top)];
      this.canvas.style.transform = this.shift[0] || this.shift[1] ? `translate(${this.shift[0]}px, ${this.shift[1]}px)` : '';
      resize(w, h);
    };
    // A box that moved without changing size (the page's bar wrapping) is found at the next
    // picture, looked at twice a second at most.
    this.place = () => {
      const now = performance.now();
      if (now - (this.placed ?? -1e9) < 500) return;
      this.placed = now;
      fallback();
    };
    window.addEventListener('resize', fallback);
    if (window.ResizeObserver) {
      // Every change of the box places the canvas again; the sizes come from the layout.
      const observer = new ResizeObserver(() => fallback());
      try {
        observer.observe(this.canvas, { box: 'device-pixel-content-box' });
      } catch {
        observer.observe(this.canvas);
      }
    }
    fallback();
  }

  // A new picture: one byte a pixel (255 lit) for WebGL, RGBA for the 2D canvas.
  show(pixels, rgb) {
    this.rgb = rgb;
    if (this.place) this.place();
    if (this.wantsRgba) {
      this.image.data.set(pixels);
      this.context.putImageData(this.image, 0, 0);
      return;
    }
    const gl = this.gl;
    if (this.look === 'crt') {
      this.textures.reverse();
      // A short afterglow: the old picture at 40 % for a few frames.
      this.afterglow = 0.4;
      clearTimeout(this.fading);
      this.fading = setTimeout(() => { this.afterglow = 0; this.redraw(); }, 50);
    }
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[1]);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[0]);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 640, 200, gl.LUMINANCE, gl.UNSIGNED_BYTE, pixels);
    this.uploaded = true;
    this.redraw();
  }

  setLook(look) {
    this.look = look;
    this.redraw();
  }

  redraw() {
    const gl = this.gl;
    if (!gl || !this.uploaded || gl.isContextLost()) return;
    const [w, h] = [this.canvas.width, this.canvas.height];
    gl.viewport(0, 0, w, h);
    gl.uniform2f(this.uniforms.size, w, h);
    gl.uniform2f(this.uniforms.step, Math.max(1, Math.ceil(w / 640)), Math.max(1, Math.ceil(h / 200)));
    gl.uniform3f(this.uniforms.lit, ((this.rgb >> 16) & 255) / 255, ((this.rgb >> 8) & 255) / 255, (this.rgb & 255) / 255);
    gl.uniform1f(this.uniforms.crt, this.look === 'crt' ? 1 : 0);
    gl.uniform1f(this.uniforms.afterglow, this.look === 'crt' ? this.afterglow : 0);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  // For tests: the canvas's device pixels as drawn now, RGBA from the top row down.
  readBack() {
    if (this.wantsRgba) return this.context.getImageData(0, 0, 640, 200).data;
    const gl = this.gl;
    this.redraw();
    const [w, h] = [this.canvas.width, this.canvas.height];
    const flipped = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, flipped);
    const out = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) out.set(flipped.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
    return out;
  }
}
