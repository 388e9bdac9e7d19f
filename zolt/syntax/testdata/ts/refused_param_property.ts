export class Point {
  constructor(public x: number, private y: number) {}
}
