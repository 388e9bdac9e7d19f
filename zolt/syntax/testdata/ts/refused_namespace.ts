export namespace Values {
  export const x = 1;
}
