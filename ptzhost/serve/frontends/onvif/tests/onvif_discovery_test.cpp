// WS-Discovery's messages: the ProbeMatches a probe gets (and the probes
// that get none), Hello and Bye, written out as bytes.
#include <gtest/gtest.h>

#include <string>

#include "onvif_discovery.h"

namespace jvc::ptzhost::serve::onvif {
namespace {

// Fixes all that the replies draw from the device, so whole messages can be compared byte for
// byte. Its strings are written out again in kDescription and in the Bye test, and its last number
// in each InstanceId; change them together.
const DiscoveryIdentity kIdentity = {
    "urn:uuid:70013d38-45bf-5347-af54-558398d6768a",
    {"onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/Profile/Streaming",
     "onvif://www.onvif.org/name/lobby"},
    "http://192.0.2.1:8899/onvif/device_service",
    1766595903,
};

// Stops right after the message's own id, since what follows differs: a probe's answer goes on
// with RelatesTo, Hello and Bye go straight to To. The id is baked in, so a test that compares
// against this must pass "urn:uuid:mine".
constexpr const char *kHeaderOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
    "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Header><a:MessageID>urn:uuid:mine</a:MessageID>";

// Shared by ProbeMatch and Hello. Types and MetadataVersion have no counterpart in kIdentity; the
// scopes are its three entries joined by single spaces.
constexpr const char *kDescription =
    "<a:EndpointReference><a:Address>urn:uuid:70013d38-45bf-5347-af54-558398d6768a</a:Address></"
    "a:EndpointReference>"
    "<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types><d:Scopes>onvif://www.onvif.org/type/ptz "
    "onvif://www.onvif.org/Profile/Streaming onvif://www.onvif.org/name/lobby</d:Scopes>"
    "<d:XAddrs>http://192.0.2.1:8899/onvif/device_service</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>";

// A probe as ONVIF clients send it.
std::string probe(const std::string &types, const std::string &scopes,
                  const std::string &messageId = "urn:uuid:theirs") {
    // Binds the prefixes e and w where the replies use s and a, so a probe is answered without
    // sharing the reply's prefixes. The arguments go in unescaped, and an empty one leaves an
    // empty element, not a missing one.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope "
           "xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><e:Header><w:MessageID>" +
           messageId +
           "</w:MessageID><w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To><w:Action>"
           "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></"
           "e:Header><e:Body><d:Probe><d:Types>" +
           types + "</d:Types><d:Scopes>" + scopes + "</d:Scopes></d:Probe></e:Body></e:Envelope>";
}

TEST(OnvifDiscovery, AProbeForAVideoTransmitterGetsTheProbeMatch) {
    // The probe's id comes back in RelatesTo while the reply carries its own, and the 7 becomes
    // MessageNumber. The closing newline is part of the expected bytes.
    EXPECT_EQ(probeMatches(probe("dn:NetworkVideoTransmitter", ""), kIdentity, "urn:uuid:mine", 7),
              std::string(kHeaderOpen) +
                  "<a:RelatesTo>urn:uuid:theirs</a:RelatesTo><a:To>"
                  "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To><a:Action>"
                  "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action><d:AppSequence "
                  "InstanceId=\"1766595903\" "
                  "MessageNumber=\"7\"/></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch>" +
                  kDescription + "</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>\n");
}

struct ProbeCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char *name;
    std::string probe;
    bool answered;
};

// Every type and scope asked for must fit: type/ptz matches but location/roof does not, so that
// probe gets nothing. Scopes match by whole path segments: ".../type" fits ".../type/ptz", yet
// ".../name/lob" does not fit ".../name/lobby" although it is a prefix of the text. TooLong is a
// probe that would be answered, plus kMaxProbe spaces, so its length alone rules it out.
const ProbeCase kProbeCases[] = {
    {"AnyType", probe("", ""), true},
    {"Device", probe("tds:Device", ""), true},
    {"BothTypes", probe("dn:NetworkVideoTransmitter tds:Device", ""), true},
    {"AScope", probe("", "onvif://www.onvif.org/name/lobby"), true},
    {"AScopePrefix", probe("", "onvif://www.onvif.org/type"), true},
    {"AScopePrefixWithSlash", probe("", "onvif://www.onvif.org/name/"), true},
    {"AnotherType", probe("dn:NetworkVideoTransmitter lp:Printer", ""), false},
    {"AnotherName", probe("", "onvif://www.onvif.org/name/hall"), false},
    {"HalfASegment", probe("", "onvif://www.onvif.org/name/lob"), false},
    {"OneScopeOfTwoMissing", probe("", "onvif://www.onvif.org/type/ptz onvif://www.onvif.org/location/roof"),
     false},
    {"NoMessageId", probe("", "", ""), false},
    {"NotXml", "<e:Envelope", false},
    {"DocumentType", "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x \"y\">]>" + probe("", ""), false},
    {"NotAProbe",
     "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
     "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Header><MessageID>x</MessageID></"
     "e:Header>"
     "<e:Body><d:Resolve/></e:Body></e:Envelope>",
     false},
    {"TooLong", probe("", "") + std::string(kMaxProbe, ' '), false},
};

class OnvifProbes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OnvifProbes, AreAnsweredOnlyWhenTheyAskForThisDevice) {
    // Checks only whether there is a reply; the test above pins its bytes.
    EXPECT_EQ(probeMatches(GetParam().probe, kIdentity, "urn:uuid:mine", 1).has_value(), GetParam().answered);
}

INSTANTIATE_TEST_SUITE_P(Probes, OnvifProbes, ::testing::ValuesIn(kProbeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OnvifDiscovery, HelloAndBye) {
    const std::string toAll = "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>";
    EXPECT_EQ(helloMessage(kIdentity, "urn:uuid:mine", 1),
              std::string(kHeaderOpen) + toAll +
                  "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello</a:Action><d:AppSequence "
                  "InstanceId=\"1766595903\" MessageNumber=\"1\"/></s:Header><s:Body><d:Hello>" +
                  kDescription + "</d:Hello></s:Body></s:Envelope>\n");
    // Bye names just the endpoint, without the types, scopes and addresses Hello announces, so
    // kDescription can't be used here.
    EXPECT_EQ(
        byeMessage(kIdentity, "urn:uuid:mine", 9),
        std::string(kHeaderOpen) + toAll +
            "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye</a:Action><d:AppSequence "
            "InstanceId=\"1766595903\" MessageNumber=\"9\"/></s:Header><s:Body><d:Bye><a:EndpointReference>"
            "<a:Address>urn:uuid:70013d38-45bf-5347-af54-558398d6768a</a:Address></a:EndpointReference>"
            "</d:Bye></s:Body></s:Envelope>\n");
}

TEST(OnvifDiscovery, TheEndpointStaysTheSameForAnAddressAndPort) {
    // Two separate calls must agree, so the id has to be derived from address and port, not drawn
    // at random.
    EXPECT_EQ(endpointFor("127.0.0.1", 8899), endpointFor("127.0.0.1", 8899));
    EXPECT_NE(endpointFor("127.0.0.1", 8899), endpointFor("127.0.0.1", 8900));
    const std::string endpoint = endpointFor("192.0.2.1", 8899);
    // "urn:uuid:" is 9 characters and a UUID in text form 36, together 45. It is an ASSERT so that
    // a shorter string ends the test before the indexing below.
    ASSERT_EQ(endpoint.size(), 45u);
    EXPECT_EQ(endpoint.substr(0, 9), "urn:uuid:");
    // The version digit is at index 14 of the UUID, after 8 digits, a hyphen, 4 digits and a
    // hyphen; 9 + 14 = 23.
    EXPECT_EQ(endpoint[23], '5');  // a name-based UUID
}

}  // namespace
}  // namespace jvc::ptzhost::serve::onvif
