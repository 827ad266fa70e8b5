import { describe, it, expect } from 'vitest'
import { formatSize, formatSpeed, formatEta, clampPercent, percentOf } from '../../src/components/panel/formatters.js'

describe('formatSize', () => {
  it.each([
    [undefined, '0.00 MB'],
    [null, '0.00 MB'],
    [0, '0.00 MB'],
    [1048576, '1.00 MB'],
    [1572864, '1.50 MB'],
    [1073741824, '1.00 GB'],
    // the unit switches on the unrounded value
    [1073741823, '1024.00 MB'],
    [4.2 * 1024 ** 3, '4.20 GB'],
    [5242, '0.00 MB'],
    [5243, '0.01 MB'],
  ])('%s bytes -> %s', (bytes, text) => expect(formatSize(bytes)).toBe(text))
})

describe('formatSpeed', () => {
  it.each([
    [undefined, '0.0 Mbps'],
    [0, '0.0 Mbps'],
    [-5, '0.0 Mbps'],
    [125000, '1.0 Mbps'],
    [1250000, '10.0 Mbps'],
    [62500, '0.5 Mbps'],
  ])('%s B/s -> %s', (speed, text) => expect(formatSpeed(speed)).toBe(text))
})

describe('formatEta', () => {
  it.each([
    [3661, '01:01:01'],
    [0, '--:--:--'],
    [-1, '--:--:--'],
    [NaN, '--:--:--'],
    [Infinity, '--:--:--'],
    [undefined, '--:--:--'],
    ['60', '--:--:--'],
    [59.9, '00:00:59'],
    [360000, '100:00:00'],
  ])('%s s -> %s', (s, text) => expect(formatEta(s)).toBe(text))
})

describe('clampPercent and percentOf', () => {
  it.each([
    [50, 50],
    [-3, 0],
    [150, 100],
    [NaN, 0],
    [Infinity, 0],
    ['40', 0],
  ])('clampPercent(%s) = %s', (x, p) => expect(clampPercent(x)).toBe(p))

  it.each([
    [512, 1024, undefined, 50],
    [2048, 1024, undefined, 100],
    [undefined, 1024, 30, 0],
    [512, 0, 30, 30],
    [512, undefined, '45', 45],
    [512, 0, 250, 100],
    [512, 0, undefined, 0],
    [512, 0, null, 0],
  ])('percentOf(%s, %s, %s) = %s', (done, total, fallback, p) => expect(percentOf(done, total, fallback)).toBe(p))
})
