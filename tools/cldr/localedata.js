exports.generate=()=>({})
