// module: no requests and no import() gives no links; anonymous default function declaration
export default function () { return 1; }
let later = 2;
export { later as early };
