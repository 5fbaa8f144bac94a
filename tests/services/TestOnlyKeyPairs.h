#pragma once

// Two fixed RSA key pairs (1024 bits) for the update checker's tests, in the framework's text
// form ("exponent,modulus" in hexadecimal). They are test-only and published with the tests on
// purpose: nothing shipped is signed with them, and the product trusts only its own feed key.
// Fixed rather than made at run time because every test runs in its own process, and making a
// pair costs the better part of a second there.

namespace morvin_test::test_only_keys
{
    inline constexpr const char* firstPublic =
        "10001,b1eff6ddc7d053b15e498c44dc8c4a3fedcd96ac745f886d127cfea8c1e7503b1b29583a9345da916a"
        "637aee94767d811ec50cddd45416e054352709fdb4c938a2eb65b05c402c09d572597fee9bb6d6750f5a0ab1"
        "6c98156ac093832dccdb2b3931d4fb0a6d8144ca6703587f202fc7753ba855baa618947676708b9014000b";
    inline constexpr const char* firstPrivate =
        "804ad7df47f5f8a1e5ad79a91cab39cda613991376447b04c953bdf8c6f5946f4942220ef9a85fd280b68128"
        "0b7af33a698901a1df3951d52461be6801b89b6b393b335f211264e533d171b5a47ae5b20d994879834905c3"
        "63ad8c6726bb41ef08fcc71bdb2869e845eade05614405ae192911f5bcc3e30a8a6c85f2722e66e1,b1eff6d"
        "dc7d053b15e498c44dc8c4a3fedcd96ac745f886d127cfea8c1e7503b1b29583a9345da916a637aee94767d8"
        "11ec50cddd45416e054352709fdb4c938a2eb65b05c402c09d572597fee9bb6d6750f5a0ab16c98156ac0938"
        "32dccdb2b3931d4fb0a6d8144ca6703587f202fc7753ba855baa618947676708b9014000b";

    inline constexpr const char* secondPublic =
        "10001,d8d50ccdd7765e9c56021fc11c3533f5fc21f405b7350de9449d2e29a8edb1798c0371b03863660df8"
        "48c521ffede3bd45262ef5143bf9a85340dacf7839545383ddab0ea6111336f2e9629af10d99da2bff117025"
        "614fccaf217cfa6ae6fb14e4e80700af4093d59d9278934b9149b162bda47aed512ae18855d853029320d9";
    inline constexpr const char* secondPrivate =
        "e78b9b00b4f55252e005a4a332dc1d80b09e1157892cbe8e3b171e149eb034b4f72f365857decd3c5dc657bc"
        "d6efd2226b953acfbbabd00e4fd911d03b31fd38ba87ad36df68b27166dfd35582fb4a4962fc89d8b111709b"
        "365542f53549567339ab6b476ddf49431d20ba7b369ea41339ea58096a1534c5b8e3e3eb765bfe1,d8d50ccd"
        "d7765e9c56021fc11c3533f5fc21f405b7350de9449d2e29a8edb1798c0371b03863660df848c521ffede3bd"
        "45262ef5143bf9a85340dacf7839545383ddab0ea6111336f2e9629af10d99da2bff117025614fccaf217cfa"
        "6ae6fb14e4e80700af4093d59d9278934b9149b162bda47aed512ae18855d853029320d9";
}
