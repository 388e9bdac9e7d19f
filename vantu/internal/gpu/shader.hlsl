// Instance and pass shaders of the GPU renderer. Every scene operation is one instanced quad; the
// pixel shader computes coverage analytically from signed distances, as the software renderer
// does. Colours in instances are straight; outputs are premultiplied, with a second output giving
// the source alpha per channel for dual-source blending.

cbuffer Globals : register(b0) {
  float2 viewport;
  float2 pad;
};

cbuffer PassConstants : register(b1) {
  int2 passOrigin;
  int2 passLimit;
  int2 passShift;
  int2 passDir;
  int passDown;
  int passRadius;
  float passSigma;
  int passMode;
};

Texture2D maskTex : register(t0);
Texture2D colorTex : register(t1);
Texture2D imageTex : register(t2);
Texture2D passSrc : register(t4);
Texture2D clipTex : register(t5);
Texture2D stopsTex : register(t10);
Texture2D chromaTex : register(t11);
SamplerState samp : register(s0);

struct VSIn {
  float4 rect : RECT;
  float4 radii : RADII;
  float4 inner : INNER;
  float4 color : COLOR0;
  float4 color2 : COLOR1;
  float4 border : COLOR2;
  float4 grad : GRAD;
  float4 uv : UV;
  float4 clip : CLIP;
  float4 clipRadii : CLIPR;
  float4 params : PARAMS;
  float4 transform0 : TRANSFORM0;
  float4 transform1 : TRANSFORM1;
  float4 transform2 : TRANSFORM2;
  uint id : SV_VertexID;
};

struct PSIn {
  float4 pos : SV_Position;
  float4 pt : POINT;
  nointerpolation float4 rect : RECT;
  nointerpolation float4 radii : RADII;
  nointerpolation float4 inner : INNER;
  nointerpolation float4 color : COLOR0;
  nointerpolation float4 color2 : COLOR1;
  nointerpolation float4 border : COLOR2;
  nointerpolation float4 grad : GRAD;
  nointerpolation float4 widths : UV;
  nointerpolation float4 clip : CLIP;
  nointerpolation float4 clipRadii : CLIPR;
  nointerpolation float4 params : PARAMS;
  nointerpolation float4 transform0 : TRANSFORM0;
  nointerpolation float4 transform1 : TRANSFORM1;
  nointerpolation float4 transform2 : TRANSFORM2;
};

struct PSOut {
  float4 color : SV_Target0;
  float4 alpha : SV_Target1;
};

float3 frameOf(float4 t0, float4 t1, float4 t2, float2 p) {
  return float3(dot(t0.xyz, float3(p, 1)), dot(t1.xyz, float3(p, 1)),
                dot(float3(t2.xy, 1 - 2 * t2.z), float3(p, 1)));
}

PSIn vs(VSIn v) {
  PSIn o;
  float2 corner = float2(v.id & 1, v.id >> 1);
  float4 r = v.rect;
  float grow = 0;
  if (v.params.x < 0.5 || v.params.x > 5.5) {
    grow = 1;
  } else if (v.params.x < 1.5) {
    grow = 3 * v.params.z + 1;
  }
  r.xy -= grow;
  r.zw += 2 * grow;
  float2 p = r.xy + corner * r.zw;
  if (v.transform0.w > 0.5) {
    float3 h = frameOf(v.transform0, v.transform1, v.transform2, p);
    if (h.z > 0) {
      float2 s = h.xy / h.z;
      float a = (v.transform0.x - s.x * v.transform2.x) / h.z;
      float c = (v.transform0.y - s.x * v.transform2.y) / h.z;
      float b = (v.transform1.x - s.y * v.transform2.x) / h.z;
      float d = (v.transform1.y - s.y * v.transform2.y) / h.z;
      float det = abs(a * d - b * c);
      float2 reach = float2(abs(d) + abs(c), abs(b) + abs(a)) / max(det, 1e-20);
      r.xy -= reach;
      r.zw += 2 * reach;
      p = r.xy + corner * r.zw;
    }
  }
  float3 h = frameOf(v.transform0, v.transform1, v.transform2, p);
  o.pos = float4(2 * h.x / viewport.x - h.z, -2 * h.y / viewport.y + h.z, 0, h.z);
  float2 tc = v.uv.xy + (p - v.rect.xy) / v.rect.zw * (v.uv.zw - v.uv.xy);
  o.pt = float4(p, tc);
  o.rect = v.rect;
  o.radii = v.radii;
  o.inner = v.inner;
  o.color = v.color;
  o.color2 = v.color2;
  o.border = v.border;
  o.grad = v.grad;
  o.widths = v.uv;
  o.clip = v.clip;
  o.clipRadii = v.clipRadii;
  o.params = v.params;
  o.transform0 = v.transform0;
  o.transform1 = v.transform1;
  o.transform2 = v.transform2;
  return o;
}

float quadrantRadius(float2 q, float4 radii) {
  if (q.x < 0) return q.y < 0 ? radii.x : radii.w;
  return q.y < 0 ? radii.y : radii.z;
}

float roundedDistance(float2 p, float4 rect, float4 radii) {
  float2 half_ = rect.zw * 0.5;
  float2 q = p - (rect.xy + half_);
  float r = abs(quadrantRadius(q, radii));
  float2 a = abs(q) - half_ + r;
  return length(max(a, 0)) + min(max(a.x, a.y), 0) - r;
}

float coverageOf(float d) { return saturate(0.5 - d); }

// In a quadrant with a rounded corner (of either kind), a distance where the pixel reaches into
// the corner's curve or spans the shape from edge to edge; elsewhere the exact pixel area, so
// that straight edges are covered bit for bit as with square corners.
float rectCoverage(float2 p, float4 rect, float4 radii) {
  float2 half_ = rect.zw * 0.5;
  float2 q = p - (rect.xy + half_);
  float r = abs(quadrantRadius(q, radii));
  bool curve = all(abs(q) + 0.5 > half_ - r);
  bool across = any(abs(q) + half_ < 0.5);
  if (r > 0 && (curve || across)) return coverageOf(roundedDistance(p, rect, radii));
  float2 lo = max(p - 0.5, rect.xy);
  float2 hi = min(p + 0.5, rect.xy + rect.zw);
  float2 c = saturate(hi - lo);
  return c.x * c.y;
}

struct Frame {
  float2 s;
  bool perspective;
  float3 c0, c1, c2;
  float2 dx, dy;
};

Frame frameOfFragment(PSIn i) {
  Frame f;
  f.perspective = any(i.transform2.xy != 0);
  float3 r0 = i.transform0.xyz, r1 = i.transform1.xyz;
  float3 r2 = float3(i.transform2.xy, 1 - 2 * i.transform2.z);
  f.c0 = cross(r1, r2);
  f.c1 = cross(r2, r0);
  f.c2 = cross(r0, r1);
  if (f.perspective) {
    f.s = i.pos.xy;
  } else {
    f.s = float2(dot(r0, float3(i.pt.xy, 1)), dot(r1, float3(i.pt.xy, 1)));
  }
  f.dx = ddx(i.pt.xy);
  f.dy = ddy(i.pt.xy);
  return f;
}

float2 localOf(Frame f, float2 s) {
  float3 l = f.c0 * s.x + f.c1 * s.y + f.c2;
  return l.xy / l.z;
}

float localCoverage(Frame f, float affine, float2 p, float4 rect, float4 radii) {
  if (affine < 0.5) return rectCoverage(p, rect, radii);
  float2 a = (f.dx + f.dy) * 0.5, b = (f.dx - f.dy) * 0.5;
  if (f.perspective) {
    a = localOf(f, f.s + float2(0.5, 0.5)) - p;
    b = localOf(f, f.s + float2(0.5, -0.5)) - p;
  }
  float reach = 2 * max(abs(a.x) + abs(a.y), abs(b.x) + abs(b.y));
  float d = roundedDistance(p, rect, radii);
  if (d < -reach) return 1;
  if (d > reach) return 0;
  float inside = 0;
  [loop] for (int k = 0; k < 16; k++) {
    float2 o = (float2(k % 4, k / 4) + 0.5) / 4 - 0.5;
    float2 q = f.perspective ? localOf(f, f.s + o) : p + f.dx * o.x + f.dy * o.y;
    inside += roundedDistance(q, rect, radii) <= 0 ? 1 : 0;
  }
  return inside / 16;
}

float clipCoverage(PSIn i, Frame f) {
  if (i.transform1.w < 0.5) return rectCoverage(f.s, i.clip, i.clipRadii);
  if (i.transform1.w > 2.5) return 1;
  if (i.transform1.w > 1.5) {
    float local = localCoverage(f, i.transform0.w, i.pt.xy, i.clip, float4(0, 0, 0, 0));
    return local * clipTex.SampleLevel(samp, (f.s - i.clipRadii.xy) / i.clipRadii.zw, 0).a;
  }
  return clipTex.SampleLevel(samp, (f.s - i.clip.xy) / i.clip.zw, 0).a;
}

float4 premul(float4 c) { return float4(c.rgb * c.a, c.a); }
float4 unpremul(float4 c) { return c.a > 0 ? float4(c.rgb / c.a, c.a) : float4(0, 0, 0, 0); }
float4 tint(float4 c, float4 t) { return c * float4(t.rgb * t.a, t.a); }

float3 toLinear(float3 c) {
  float3 lo = c / 12.92;
  float3 hi = pow(abs((c + 0.055) / 1.055), 2.4);
  return float3(c.r <= 0.04045 ? lo.r : hi.r, c.g <= 0.04045 ? lo.g : hi.g,
                c.b <= 0.04045 ? lo.b : hi.b);
}

float3 toSRGB(float3 c) {
  float3 lo = c * 12.92;
  float3 hi = 1.055 * pow(abs(c), 1 / 2.4) - 0.055;
  return float3(c.r <= 0.0031308 ? lo.r : hi.r, c.g <= 0.0031308 ? lo.g : hi.g,
                c.b <= 0.0031308 ? lo.b : hi.b);
}

float3 oklabOf(float3 srgb) {
  float3 l = toLinear(srgb);
  float3 lms = float3(0.4122214708 * l.r + 0.5363325363 * l.g + 0.0514459929 * l.b,
                      0.2119034982 * l.r + 0.6806995451 * l.g + 0.1073969566 * l.b,
                      0.0883024619 * l.r + 0.2817188376 * l.g + 0.6299787005 * l.b);
  lms = sign(lms) * pow(abs(lms), 1.0 / 3.0);
  return float3(0.2104542553 * lms.x + 0.7936177850 * lms.y - 0.0040720468 * lms.z,
                1.9779984951 * lms.x - 2.4285922050 * lms.y + 0.4505937099 * lms.z,
                0.0259040371 * lms.x + 0.7827717662 * lms.y - 0.8086757660 * lms.z);
}

float3 srgbOfOklab(float3 lab) {
  float3 lms = float3(lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z,
                      lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z,
                      lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z);
  lms = lms * lms * lms;
  float3 l = float3(4.0767416621 * lms.x - 3.3077115913 * lms.y + 0.2309699292 * lms.z,
                    -1.2684380046 * lms.x + 2.6097574011 * lms.y - 0.3413193965 * lms.z,
                    -0.0041960863 * lms.x - 0.7034186147 * lms.y + 1.7076147010 * lms.z);
  return toSRGB(l);
}

float4 mixOklab(float3 laba, float aa, float3 labb, float ab, float t) {
  float alpha = lerp(aa, ab, t);
  if (alpha <= 0) return float4(0, 0, 0, 0);
  float3 lab = lerp(laba * aa, labb * ab, t) / alpha;
  return float4(saturate(srgbOfOklab(lab)) * alpha, alpha);
}

float4 stopTexel(int k) { return stopsTex.Load(int3(k % 1024, k / 1024, 0)); }

float4 stopsAt(float4 color2, float t, bool oklab) {
  int first = int(color2.x), n = int(color2.y);
  if (n <= 0) return float4(0, 0, 0, 0);
  float4 c0 = stopTexel(2 * first);
  float4 x0 = stopTexel(2 * first + 1);
  if (t <= x0.x) return premul(c0);
  float4 cl = stopTexel(2 * (first + n - 1));
  float4 xl = stopTexel(2 * (first + n - 1) + 1);
  if (t >= xl.x) return premul(cl);
  int b = n - 1;
  [loop] for (int k = 1; k <= n - 2; k++) {
    if (stopTexel(2 * (first + k) + 1).x > t) {
      b = k;
      break;
    }
  }
  float4 ca = stopTexel(2 * (first + b - 1)), xa = stopTexel(2 * (first + b - 1) + 1);
  float4 cb = stopTexel(2 * (first + b)), xb = stopTexel(2 * (first + b) + 1);
  float f = saturate((t - xa.x) / max(xb.x - xa.x, 1e-6));
  if (oklab) return mixOklab(xa.yzw, ca.a, xb.yzw, cb.a, f);
  return lerp(premul(ca), premul(cb), f);
}

float4 paintAt(PSIn i, float2 p) {
  int mode = int(i.params.z + 0.5);
  if (mode == 0) return premul(i.color);
  float2 d = i.grad.zw - i.grad.xy;
  float tl = dot(p - i.grad.xy, d) / max(dot(d, d), 0.0001);
  if (mode == 1) return lerp(premul(i.color), premul(i.color2), saturate(tl));
  if (mode == 2) {
    return mixOklab(oklabOf(i.color.rgb), i.color.a, oklabOf(i.color2.rgb), i.color2.a,
                    saturate(tl));
  }
  if (mode == 3) {
    float s = dot(p - i.rect.xy, i.grad.xy);
    float period = i.grad.w;
    float phase = s - period * floor(s / period);
    float cov = coverageOf(min(max(-phase, phase - i.grad.z), period - phase));
    return premul(i.color) * cov + premul(i.color2) * (1 - cov);
  }
  float t = tl;
  if (mode == 6 || mode == 7) {
    float2 q = p - i.grad.xy;
    t = (atan2(q.x, -q.y) - i.grad.z) / 6.28318530718;
    t = t - floor(t);
  } else if (mode >= 8) {
    t = length(p - i.grad.xy) / max(i.grad.z, 0.0001);
  }
  return stopsAt(i.color2, t, (mode & 1) == 1);
}

float dashCoverage(float2 p, float4 rect, float4 w) {
  float2 l = p - rect.xy;
  float4 far_ = float4(l.y, rect.z - l.x, rect.w - l.y, l.x);
  float4 ww = float4(w.x > 0 ? w.x : 1e9, w.y > 0 ? w.y : 1e9, w.z > 0 ? w.z : 1e9,
                     w.w > 0 ? w.w : 1e9);
  float4 rel = far_ / ww;
  int side = 0;
  float best = rel.x;
  if (rel.y < best) { side = 1; best = rel.y; }
  if (rel.z < best) { side = 2; best = rel.z; }
  if (rel.w < best) { side = 3; }
  float s = side == 0 ? l.x : side == 1 ? l.y : side == 2 ? rect.z - l.x : rect.w - l.y;
  float len = (side == 0 || side == 2) ? rect.z : rect.w;
  float b = side == 0 ? w.x : side == 1 ? w.y : side == 2 ? w.z : w.w;
  float n = max(1, floor((len / (3 * b) + 1) / 2 + 0.5));
  if (n * 6 * b <= len) n += 1;
  if ((n - 1) * 6 * b > len) n -= 1;
  float seg = len / (2 * n - 1);
  float k = floor(s / seg);
  float into = s - k * seg;
  float d = min(into, seg - into);
  bool dash = fmod(k, 2) < 0.5;
  return coverageOf(dash ? -d : d);
}

float3 textCoverage(float3 a, float4 c, float contrast, float boost, float4 g, bool subpixel) {
  float k = contrast * saturate(3 - 4 * dot(c.rgb, float3(0.30, 0.59, 0.11))) + boost;
  a = a * (k + 1) / (a * k + 1);
  float3 f = subpixel ? c.rgb : dot(c.rgb, float3(0.25, 0.5, 0.25)).xxx;
  return saturate(a + a * (1 - a) * ((g.x * f + g.y) * a + (g.z * f + g.w)));
}

float erfOf(float v) {
  float a = abs(v);
  float x = 1 + 0.278393 * a + 0.230389 * v * v + 0.078108 * a * a * a * a;
  float x2 = x * x;
  return sign(v) * (1 - 1 / (x2 * x2));
}

float gaussian(float x, float s) { return exp(-x * x / (2 * s * s)) / (2.50662827463 * s); }

float blurredBox(float2 p, float4 rect, float r, float sigma) {
  float2 h = rect.zw * 0.5;
  p -= rect.xy + h;
  float lo = clamp(-3 * sigma, p.y - h.y, p.y + h.y);
  float hi = clamp(3 * sigma, p.y - h.y, p.y + h.y);
  float step = (hi - lo) / 4;
  float sum = 0;
  [loop] for (int k = 0; k < 4; k++) {
    float y = lo + (k + 0.5) * step;
    float yy = p.y - y;
    float delta = min(h.y - r - abs(yy), 0);
    float w = delta < 0 ? h.x - r + sqrt(max(0, r * r - delta * delta)) : h.x;
    float profile = 0.5 * erfOf((p.x + w) * 0.70710678 / sigma) -
                    0.5 * erfOf((p.x - w) * 0.70710678 / sigma);
    sum += profile * gaussian(y, sigma) * step;
  }
  return sum;
}

float largest(float4 r) { return max(max(abs(r.x), abs(r.y)), max(abs(r.z), abs(r.w))); }

float3 ycbcr(float y, float2 cbcr, float m) {
  bool full = m > 2.5;
  float s = full ? m - 3 : m;
  float2 k = s < 0.5 ? float2(0.299, 0.114) : s < 1.5 ? float2(0.2126, 0.0722) : float2(0.2627, 0.0593);
  cbcr -= 128.0 / 255.0;
  if (!full) {
    y = (y - 16.0 / 255.0) * 255.0 / 219.0;
    cbcr *= 255.0 / 224.0;
  }
  float r = y + 2 * (1 - k.x) * cbcr.y;
  float b = y + 2 * (1 - k.y) * cbcr.x;
  float g = (y - k.x * r - k.y * b) / (1 - k.x - k.y);
  return saturate(float3(r, g, b));
}

float2 clampInto(float2 tc, float4 uv, float2 size) {
  float2 lo = min(uv.xy, uv.zw) + 0.5 / size, hi = max(uv.xy, uv.zw) - 0.5 / size;
  return clamp(tc, lo, hi);
}

// Where an image of the given texel size is sampled for texture coordinate tc: pixelated (nearest
// texels where the image shows at whole multiples of its size, texel edges blended only across
// the pixel they cross) when asked, then clamped into the rectangle inset by half a texel.
float2 imageAt(float2 tc, float4 rect, float2 dtex, float2 size, bool pixelated) {
  if (pixelated) {
    float2 t = tc * size - 0.5;
    float2 fl = floor(t);
    float2 fr = saturate((t - fl - 0.5) / clamp(dtex * size, 1e-5, 1) + 0.5);
    tc = (fl + fr + 0.5) / size;
  }
  return clampInto(tc, rect, size);
}

PSOut ps(PSIn i) {
  PSOut o;
  Frame f = frameOfFragment(i);
  float2 dtex = fwidth(i.pt.zw);
  float2 p = f.perspective ? localOf(f, f.s) : i.pt.xy;
  float affine = i.transform0.w;
  float edge = affine > 0.5 ? localCoverage(f, affine, p, i.rect, float4(0, 0, 0, 0)) : 1;
  float kind = i.params.x;
  float4 res = float4(0, 0, 0, 0);
  float clipc = clipCoverage(i, f);
  float2 tc = i.pt.zw;
  if (kind < 0.5) {
    float outer = localCoverage(f, affine, p, i.rect, i.radii);
    float4 pc = paintAt(i, p);
    bool borderPaint = i.params.y > 1.5;
    float4 body = (borderPaint ? premul(i.color) : pc) * outer;
    float4 w = i.widths;
    if (any(w > 0)) {
      float4 ir = float4(i.rect.xy + float2(w.w, w.x), i.rect.zw - float2(w.w + w.y, w.x + w.z));
      float innerc = ir.z > 0 && ir.w > 0 ? localCoverage(f, affine, p, ir, i.inner) : 0;
      float bc = saturate(outer - innerc);
      if (i.params.y - (borderPaint ? 2 : 0) > 0.5) bc *= dashCoverage(p, i.rect, w);
      float4 bcol = (borderPaint ? tint(pc, i.border) : premul(i.border)) * bc;
      res = bcol + body * (1 - bcol.a);
    } else {
      res = body;
    }
  } else if (kind < 1.5) {
    float sigma = i.params.z;
    float4 w = i.widths;
    if (i.params.y > 0.5) {
      float hole = 0;
      if (w.z > 0 && w.w > 0) {
        hole = sigma > 0 ? blurredBox(p, w, largest(i.inner), sigma)
                         : localCoverage(f, affine, p, w, i.inner);
      }
      res = premul(i.color) * localCoverage(f, affine, p, i.rect, i.radii) * (1 - hole);
    } else {
      float s = sigma > 0 ? blurredBox(p, i.rect, largest(i.radii), sigma)
                          : localCoverage(f, affine, p, i.rect, i.radii);
      if (w.z > 0 && w.w > 0) s *= 1 - localCoverage(f, affine, p, w, i.inner);
      res = premul(i.color) * s;
    }
  } else if (kind < 2.5) {
    float2 size;
    maskTex.GetDimensions(size.x, size.y);
    float2 at = affine > 0.5 ? clampInto(tc, i.widths, size) : tc;
    float a = maskTex.SampleLevel(samp, at, 0).r;
    float4 c = paintAt(i, p);
    res = c * textCoverage(a.xxx, unpremul(c), i.inner.x, i.inner.y, i.radii, false).x * edge;
  } else if (kind < 3.5) {
    float2 size;
    colorTex.GetDimensions(size.x, size.y);
    float2 at = affine > 0.5 ? clampInto(tc, i.widths, size) : tc;
    res = colorTex.SampleLevel(samp, at, 0) * i.color.a * edge;
  } else if (kind < 4.5) {
    float2 size;
    imageTex.GetDimensions(size.x, size.y);
    float2 at = imageAt(tc, i.widths, dtex, size, i.params.z > 0.5);
    float4 c;
    if (i.params.y > 1.5) {
      float code = i.params.y - 2;
      bool gray = code > 7.5;
      if (gray) code -= 8;
      float2 csize;
      chromaTex.GetDimensions(csize.x, csize.y);
      // Chroma texels cover two luma texels: the coordinate, its rectangle and dtex are scaled
      // alike, so chroma is sampled and clamped in its own texels.
      float2 scale = size / (2 * csize);
      float y = imageTex.SampleLevel(samp, at, 0).r;
      float2 cat = imageAt(tc * scale, i.widths * scale.xyxy, dtex * scale, csize, i.params.z > 0.5);
      float2 cbcr = chromaTex.SampleLevel(samp, cat, 0).rg;
      c = float4(ycbcr(y, cbcr, code), 1);
      if (gray) c.rgb = dot(c.rgb, float3(0.2126, 0.7152, 0.0722)).xxx;
    } else {
      c = imageTex.SampleLevel(samp, at, 0);
      if (i.params.y > 0.5) c.rgb = dot(c.rgb, float3(0.2126, 0.7152, 0.0722)).xxx;
    }
    res = tint(c, i.color) * localCoverage(f, affine, p, i.rect, i.radii);
  } else if (kind < 5.5) {
    float2 size;
    colorTex.GetDimensions(size.x, size.y);
    float2 at = affine > 0.5 ? clampInto(tc, i.widths, size) : tc;
    float3 sample_ = colorTex.SampleLevel(samp, at, 0).rgb;
    float4 c = paintAt(i, p);
    float4 straight = unpremul(c);
    if (affine > 0.5) {
      float a = textCoverage(((sample_.r + sample_.g + sample_.b) / 3).xxx, straight, i.inner.x,
                             i.inner.y, i.radii, false).x;
      res = c * a * edge * clipc * i.params.w;
      o.color = res;
      o.alpha = res.aaaa;
      return o;
    }
    float3 a = textCoverage(sample_, straight, i.inner.x, i.inner.y, i.radii, true);
    float3 w = a * c.a * clipc * i.params.w;
    float wa = (w.r + w.g + w.b) / 3;
    o.color = float4(straight.rgb * w, wa);
    o.alpha = float4(w, wa);
    return o;
  }
  res *= clipc * i.params.w;
  o.color = res;
  o.alpha = res.aaaa;
  return o;
}

float4 passvs(uint id : SV_VertexID) : SV_Position {
  float2 corner = float2(id & 1, id >> 1);
  return float4(corner * 2 - 1, 0, 1);
}

float4 downps(float4 pos : SV_Position) : SV_Target {
  int2 texel = int2(pos.xy);
  int2 origin = passOrigin + texel * passDown;
  float4 sum = float4(0, 0, 0, 0);
  [loop] for (int y = 0; y < passDown; y++) {
    [loop] for (int x = 0; x < passDown; x++) {
      int2 px = origin + int2(x, y);
      if ((passMode & 1) != 0 && (px.x > passLimit.x || px.y > passLimit.y)) continue;
      px = min(px, passLimit);
      sum += passSrc.Load(int3(px - passShift, 0));
    }
  }
  return sum / float(passDown * passDown);
}

float4 blurps(float4 pos : SV_Position) : SV_Target {
  int2 texel = int2(pos.xy);
  float4 sum = float4(0, 0, 0, 0);
  float weights = 0;
  [loop] for (int o = -passRadius; o <= passRadius; o++) {
    float w = passSigma > 0 ? exp(-float(o * o) / (2 * passSigma * passSigma)) : 1;
    weights += w;
    int2 at = texel + passDir * o;
    bool outside = any(at < 0) || any(at > passLimit);
    if (outside && (passMode & 1) != 0) continue;
    at = clamp(at, int2(0, 0), passLimit);
    sum += passSrc.Load(int3(at, 0)) * w;
  }
  return sum / weights;
}
