/*
 * Checks how glTF materials travel from JSON to engine materials, one stage per group of tests. A
 * triangle document is written to disk and parsed back to check factors, defaults, textures and
 * samplers. Hand-made GLTF::Material values then go through describeMaterial, which clamps, gates
 * and converts them, and readUVTransform turns texture references into UV settings and keys. Last,
 * a fixture applies descriptions to StandardResource objects and reads back their components,
 * properties and flags. The stages share no state, so a failure points to the stage that broke;
 * the fixture alone keeps objects between calls, and releases them in TearDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Scenes/Loaders/GLTFMaterials.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace
{
	using namespace Ovl;
	namespace GLTF = Scenes::Loaders::GLTF;
	using Graphics::ComponentType;
	using Graphics::Material::StandardResource;
	using Channel = Base::PixelFactory::Channel;
	using Tests::GLTFTesting::Triangle;

	/** @brief Parses the triangle written into a scratch directory; the asset or a failed assertion. */
	[[nodiscard]]
	std::optional< GLTF::Asset >
	parseTriangle (const Triangle & triangle, const std::filesystem::path & directory)
	{
		// The document goes through a file on disk, so the tests read what the parser makes of it
		// and not the values held in memory.
		return Tests::GLTFTesting::parseFile(triangle.write(directory));
	}

	TEST(GLTFMaterialsTest, TheDocumentCarriesEveryFactorTheMaterialsReadWithTheGLTFDefaults)
	{
		const Tests::ScratchDirectory scratch;
		Triangle triangle;
		// This is a reference into the document, so the assignments below edit material 0 in
		// place.
		auto & full = triangle.document["materials"][0];
		full["name"] = "Full";
		full["alphaMode"] = "MASK";
		full["alphaCutoff"] = 0.25;
		full["doubleSided"] = true;
		// Blue is 2.0, above the displayable range, to show that parsing keeps the raw factor; the
		// clamp belongs to describeMaterial.
		full["emissiveFactor"] = Triangle::triple(0.5, 0.25, 2.0);
		full["pbrMetallicRoughness"]["baseColorFactor"][0] = 0.1;
		full["pbrMetallicRoughness"]["baseColorFactor"][1] = 0.2;
		full["pbrMetallicRoughness"]["baseColorFactor"][2] = 0.3;
		full["pbrMetallicRoughness"]["baseColorFactor"][3] = 0.4;
		full["pbrMetallicRoughness"]["metallicFactor"] = 0.75;
		full["pbrMetallicRoughness"]["roughnessFactor"] = 0.125;
		full["normalTexture"]["index"] = 0;
		full["normalTexture"]["scale"] = 0.5;
		full["occlusionTexture"]["index"] = 0;
		full["occlusionTexture"]["strength"] = 0.3;
		// The variable holds the whole baseColorTexture entry. The index sits directly in it,
		// while offset, scale and rotation nest under its KHR_texture_transform extension.
		auto & transform = full["pbrMetallicRoughness"]["baseColorTexture"];
		transform["index"] = 0;
		transform["extensions"]["KHR_texture_transform"]["offset"][0] = 0.5;
		transform["extensions"]["KHR_texture_transform"]["offset"][1] = -1.0;
		transform["extensions"]["KHR_texture_transform"]["scale"][0] = 2.0;
		transform["extensions"]["KHR_texture_transform"]["scale"][1] = 3.0;
		transform["extensions"]["KHR_texture_transform"]["rotation"] = 1.5;
		auto & extensions = full["extensions"];
		extensions["KHR_materials_emissive_strength"]["emissiveStrength"] = 4.0;
		extensions["KHR_materials_clearcoat"]["clearcoatFactor"] = 0.9;
		extensions["KHR_materials_clearcoat"]["clearcoatRoughnessFactor"] = 0.2;
		extensions["KHR_materials_sheen"]["sheenColorFactor"] = Triangle::triple(0.1, 0.2, 0.3);
		extensions["KHR_materials_sheen"]["sheenRoughnessFactor"] = 0.6;
		extensions["KHR_materials_transmission"]["transmissionFactor"] = 0.7;
		extensions["KHR_materials_iridescence"]["iridescenceFactor"] = 1.0;
		extensions["KHR_materials_iridescence"]["iridescenceIor"] = 1.8;
		extensions["KHR_materials_iridescence"]["iridescenceThicknessMinimum"] = 50.0;
		extensions["KHR_materials_iridescence"]["iridescenceThicknessMaximum"] = 500.0;
		extensions["KHR_materials_anisotropy"]["anisotropyStrength"] = 0.4;
		extensions["KHR_materials_anisotropy"]["anisotropyRotation"] = 3.0;
		extensions["KHR_materials_specular"]["specularFactor"] = 0.5;
		extensions["KHR_materials_specular"]["specularColorFactor"] = Triangle::triple(0.9, 0.8, 0.7);
		extensions["KHR_materials_ior"]["ior"] = 1.33;
		extensions["KHR_materials_volume"]["thicknessFactor"] = 2.0;
		extensions["KHR_materials_volume"]["attenuationDistance"] = 10.0;
		extensions["KHR_materials_volume"]["attenuationColor"] = Triangle::triple(0.5, 0.6, 0.7);
		// Material 1 gets a name and nothing else, so its other values can only come from the
		// defaults. It is added after the last use of the references into material 0; keep that
		// order unless the JSON type guarantees that growing an array leaves references valid.
		triangle.document["materials"][1]["name"] = "Bare";
		triangle.document["textures"][0]["name"] = "Map";
		// The three image indices are distinct (3 here, 1 and 2 for the extensions of texture 1),
		// so a parser that mixed up the core source and an extension source would fail the checks.
		triangle.document["textures"][0]["source"] = 3;
		triangle.document["textures"][0]["sampler"] = 0;
		// Texture 1 names its images through extensions only, which must leave its core source
		// empty.
		triangle.document["textures"][1]["extensions"]["KHR_texture_basisu"]["source"] = 1;
		triangle.document["textures"][1]["extensions"]["EXT_texture_webp"]["source"] = 2;
		// These two numbers are expected back as ClampToEdge and MirroredRepeat.
		triangle.document["samplers"][0]["wrapS"] = 33071;
		triangle.document["samplers"][0]["wrapT"] = 33648;
		// Sampler 1 sets a filter but no wrap mode, which makes it the case for the wrap default.
		triangle.document["samplers"][1]["magFilter"] = 9728;

		const auto asset = parseTriangle(triangle, scratch.path());
		// A failed parse must stop the test here, because the next line dereferences the optional.
		ASSERT_TRUE(asset.has_value());
		// The references from here on point into the data held by asset, which therefore has to
		// stay alive until the end of the test.
		const auto & document = *asset->gltf;
		ASSERT_EQ(document.materials.size(), 2U);
		const auto & m = document.materials[0];
		const auto & bare = document.materials[1];

		// Values are held as double, which represents any float exactly, so the comparison adds no
		// rounding of its own.
		struct ValueCase
		{
			const char * label;
			double read;
			double expected;
		};

		const float infinity = std::numeric_limits< float >::infinity();
		// Expected values that binary cannot hold exactly carry an F suffix: the parsed factor is
		// a float, and 0.4F widened to double differs from the double 0.4, so a plain 0.4 would
		// fail. Values such as 0.25 or 0.75 are exact in both types. The normal scale and the
		// occlusion strength share one field, scale, of their texture reference. Those two lookups
		// are dereferenced while the table is built, so both slots must exist in the document.
		const std::vector< ValueCase > values{
			{"alpha cutoff", m.alphaCutoff, 0.25}, {"emissive blue (unclamped here)", m.emissiveFactor[2], 2.0}, {"base alpha", m.baseColorFactor[3], 0.4F},
			{"metallic", m.metallicFactor, 0.75}, {"roughness", m.roughnessFactor, 0.125}, {"normal scale", m.texture("normalTexture")->scale, 0.5},
			{"occlusion strength", m.texture("occlusionTexture")->scale, 0.3F}, {"emissive strength", m.emissiveStrength, 4.0}, {"clear coat", m.clearcoatFactor, 0.9F},
			{"clear-coat roughness", m.clearcoatRoughnessFactor, 0.2F}, {"sheen green", m.sheenColorFactor[1], 0.2F}, {"sheen roughness", m.sheenRoughnessFactor, 0.6F},
			{"transmission", m.transmissionFactor, 0.7F}, {"iridescence IOR", m.iridescenceIor, 1.8F}, {"iridescence minimum", m.iridescenceThicknessMinimum, 50.0},
			{"iridescence maximum", m.iridescenceThicknessMaximum, 500.0}, {"anisotropy", m.anisotropyStrength, 0.4F}, {"anisotropy rotation", m.anisotropyRotation, 3.0},
			{"specular", m.specularFactor, 0.5}, {"specular colour blue", m.specularColorFactor[2], 0.7F}, {"IOR", m.ior, 1.33F}, {"thickness", m.thicknessFactor, 2.0},
			{"attenuation distance", m.attenuationDistance, 10.0}, {"attenuation red", m.attenuationColor[0], 0.5},
			/* A material without any member: the glTF defaults. */
			{"default metallic", bare.metallicFactor, 1.0}, {"default roughness", bare.roughnessFactor, 1.0}, {"default cutoff", bare.alphaCutoff, 0.5},
			{"default emissive strength", bare.emissiveStrength, 1.0}, {"default IOR", bare.ior, 1.5}, {"default iridescence IOR", bare.iridescenceIor, 1.3F},
			{"default iridescence maximum", bare.iridescenceThicknessMaximum, 400.0}, {"default specular", bare.specularFactor, 1.0},
			{"default attenuation distance", bare.attenuationDistance, infinity}, {"default base red", bare.baseColorFactor[0], 1.0},
		};

		for ( const auto & value : values )
		{
			// Exact equality also suits the infinite attenuation distance, since infinity equals
			// itself. EXPECT lets the loop go on, so one run reports all the wrong rows by label.
			EXPECT_EQ(value.read, value.expected) << value.label;
		}

		EXPECT_EQ(m.alphaMode, GLTF::AlphaMode::Mask);
		EXPECT_TRUE(m.doubleSided);
		EXPECT_EQ(bare.alphaMode, GLTF::AlphaMode::Opaque);
		EXPECT_FALSE(bare.doubleSided);

		// A slot nested in another object is looked up by its dotted path, while normalTexture, at
		// the top of the material, goes by its bare name.
		const auto * reference = m.texture("pbrMetallicRoughness.baseColorTexture");
		ASSERT_NE(reference, nullptr);
		ASSERT_TRUE(reference->transform.has_value());
		// The extra parentheses keep the preprocessor from splitting the macro argument at the
		// commas inside the braces and the template list.
		EXPECT_EQ(reference->transform->offset, (std::array< float, 2 >{0.5F, -1.0F}));
		EXPECT_EQ(reference->transform->scale, (std::array< float, 2 >{2.0F, 3.0F}));
		EXPECT_EQ(reference->transform->rotation, 1.5F);
		// A reference without the extension has no transform at all, which differs from one
		// holding identity values.
		EXPECT_FALSE(m.texture("normalTexture")->transform.has_value());

		ASSERT_EQ(document.textures.size(), 2U);
		EXPECT_EQ(document.textures[0].name, "Map");
		// An empty optional never equals a value, so this check also proves that the index was
		// read.
		EXPECT_EQ(document.textures[0].source, 3U);
		EXPECT_EQ(document.textures[0].sampler, 0U);
		EXPECT_FALSE(document.textures[1].source.has_value());
		EXPECT_EQ(document.textures[1].basisuSource, 1U);
		EXPECT_EQ(document.textures[1].webpSource, 2U);
		ASSERT_EQ(document.samplers.size(), 2U);
		EXPECT_EQ(document.samplers[0].wrapS, GLTF::Sampler::ClampToEdge);
		EXPECT_EQ(document.samplers[0].wrapT, GLTF::Sampler::MirroredRepeat);
		EXPECT_EQ(document.samplers[1].wrapS, GLTF::Sampler::Repeat) << "absent wraps repeat";
	}

	TEST(GLTFMaterialsTest, TheDescriptionClampsColoursAndGatesEachLayerOnItsFactor)
	{
		// One row of the table: prepare changes a default material and default options, and check
		// inspects the resulting description.
		struct DescriptionCase
		{
			const char * label;
			std::function< void (GLTF::Material &, Scenes::Loaders::LoaderOptions &) > prepare;
			std::function< void (const GLTF::MaterialDescription &) > check;
		};

		using D = GLTF::MaterialDescription;
		const std::vector< DescriptionCase > cases{
			{"a base colour out of range is clamped per component", [] (GLTF::Material & m, auto &) { m.baseColorFactor = {1.5F, -0.2F, 0.5F, 1.0F}; }, [] (const D & d) {
				// Components are clamped one by one: 1.5 becomes 1, -0.2 becomes 0, while 0.5 and
				// 1 pass unchanged.
				EXPECT_EQ(d.baseColor, (D::Color{1.0F, 0.0F, 0.5F, 1.0F}));
			}},
			{"without textures the factors and the neutral map values", [] (GLTF::Material & m, auto &) { m.roughnessFactor = 0.3F; m.metallicFactor = 0.6F; }, [] (const D & d) {
				EXPECT_EQ(d.roughness, 0.3F);
				EXPECT_EQ(d.metallic, 0.6F);
				// Without a map the normal scale drops to 0, although the clear-coat normal scale
				// below stays at 1.
				EXPECT_EQ(d.normalScale, 0.0F) << "0 without a normal texture";
				EXPECT_EQ(d.occlusionStrength, 0.0F);
				EXPECT_EQ(d.clearCoatNormalScale, 1.0F);
				// glTF packs roughness in green and metalness in blue of one texture; the
				// description names these channels even when there is no texture.
				EXPECT_EQ(d.roughnessChannel, Channel::Green);
				EXPECT_EQ(d.metalnessChannel, Channel::Blue);
				EXPECT_FALSE(d.emissionActive);
				EXPECT_FALSE(d.blend);
				EXPECT_FALSE(d.alphaTest);
			}},
			{"emission: strength 1 is 2000, the colour clamped with alpha 1", [] (GLTF::Material & m, auto &) { m.emissiveFactor = {2.0F, 0.5F, 0.0F}; }, [] (const D & d) {
				// The amount is the emissive strength times 2000, here 1 x 2000. The red factor of
				// 2 does not raise it; it is only clamped in the colour.
				EXPECT_EQ(d.emissionAmount, 2000.0F);
				EXPECT_EQ(d.emissionColor, (D::Color{1.0F, 0.5F, 0.0F, 1.0F}));
				EXPECT_TRUE(d.emissionActive);
			}},
			{"emission strength multiplies the amount", [] (GLTF::Material & m, auto &) { m.emissiveStrength = 3.0F; m.emissiveFactor = {0.0F, 0.0F, 0.1F}; }, [] (const D & d) {
				// 3 x 2000 gives 6000. A single non-zero component, blue at 0.1, is enough to make
				// the emission active.
				EXPECT_EQ(d.emissionAmount, 6000.0F);
				EXPECT_TRUE(d.emissionActive);
			}},
			{"a black emissive factor emits nothing", [] (GLTF::Material & m, auto &) { m.emissiveStrength = 5.0F; }, [] (const D & d) { EXPECT_FALSE(d.emissionActive); }},
			{"a name listed as non-emissive emits nothing", [] (GLTF::Material & m, Scenes::Loaders::LoaderOptions & o) {
				// The factor is white, so the listed name is the only thing that can switch the
				// emission off.
				m.emissiveFactor = {1.0F, 1.0F, 1.0F};
				o.nonEmissiveMaterialNames.insert(m.name);
			}, [] (const D & d) { EXPECT_FALSE(d.emissionActive); }},
			{"BLEND blends", [] (GLTF::Material & m, auto &) { m.alphaMode = GLTF::AlphaMode::Blend; }, [] (const D & d) {
				EXPECT_TRUE(d.blend);
				EXPECT_FALSE(d.alphaTest);
			}},
			{"BLEND listed as alpha-tested is tested at its cutoff, not blended", [] (GLTF::Material & m, Scenes::Loaders::LoaderOptions & o) {
				m.alphaMode = GLTF::AlphaMode::Blend;
				// A cutoff other than the default 0.5 shows that the test uses the material's own
				// value.
				m.alphaCutoff = 0.3F;
				o.alphaTestedMaterialNames.insert(m.name);
			}, [] (const D & d) {
				EXPECT_FALSE(d.blend);
				EXPECT_TRUE(d.alphaTest);
				EXPECT_EQ(d.alphaCutoff, 0.3F);
			}},
			{"MASK tests", [] (GLTF::Material & m, auto &) { m.alphaMode = GLTF::AlphaMode::Mask; }, [] (const D & d) { EXPECT_TRUE(d.alphaTest); }},
			{"a clear-coat roughness without a coat is dropped", [] (GLTF::Material & m, auto &) { m.clearcoatRoughnessFactor = 0.7F; }, [] (const D & d) {
				// The coat factor is 0 by default, so the roughness of 0.7 has no layer to act on
				// and comes out as 0.
				EXPECT_EQ(d.clearCoatFactor, 0.0F);
				EXPECT_EQ(d.clearCoatRoughness, 0.0F);
			}},
			{"a coat keeps both factors", [] (GLTF::Material & m, auto &) { m.clearcoatFactor = 0.5F; m.clearcoatRoughnessFactor = 0.7F; }, [] (const D & d) {
				EXPECT_EQ(d.clearCoatFactor, 0.5F);
				EXPECT_EQ(d.clearCoatRoughness, 0.7F);
			}},
			{"a sheen roughness without colour is dropped", [] (GLTF::Material & m, auto &) { m.sheenRoughnessFactor = 0.8F; }, [] (const D & d) { EXPECT_EQ(d.sheenRoughness, 0.0F); }},
			{"a sheen colour is clamped with alpha 1 and keeps its roughness", [] (GLTF::Material & m, auto &) { m.sheenColorFactor = {2.0F, 0.0F, 0.5F}; m.sheenRoughnessFactor = 0.8F; }, [] (const D & d) {
				// Red goes from 2 to 1 and alpha is added as 1. The non-zero colour is what keeps
				// the roughness, in contrast with the previous row.
				EXPECT_EQ(d.sheenColor, (D::Color{1.0F, 0.0F, 0.5F, 1.0F}));
				EXPECT_EQ(d.sheenRoughness, 0.8F);
			}},
			{"a negative transmission is none", [] (GLTF::Material & m, auto &) { m.transmissionFactor = -0.5F; }, [] (const D & d) { EXPECT_EQ(d.transmissionFactor, 0.0F); }},
			{"the anisotropy rotation in turns", [] (GLTF::Material & m, auto &) { m.anisotropyStrength = 0.5F; m.anisotropyRotation = 3.14159274F; }, [] (const D & d) {
				// glTF gives the rotation in radians and the description holds turns: pi / (2 x
				// pi) = 0.5. The division can round, hence the tolerance.
				EXPECT_NEAR(d.anisotropyRotation, 0.5F, 1e-6F);
			}},
			{"the volume's attenuation colour is clamped, its distance infinite by default", [] (GLTF::Material & m, auto &) { m.attenuationColor = {1.5F, 0.5F, -1.0F}; }, [] (const D & d) {
				// The clamp works at both ends: 1.5 becomes 1 and -1 becomes 0. The distance was
				// not set, so it keeps its infinite default.
				EXPECT_EQ(d.attenuationColor, (D::Color{1.0F, 0.5F, 0.0F, 1.0F}));
				EXPECT_TRUE(std::isinf(d.attenuationDistance));
			}},
			{"the environment reflection comes from the options", [] (auto &, Scenes::Loaders::LoaderOptions & o) { o.environmentReflection = 0.8F; }, [] (const D & d) {
				EXPECT_EQ(d.environmentReflection, 0.8F);
			}},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			// Material and options are created anew for each row, so nothing set by one row
			// reaches the next.
			GLTF::Material material;
			// The name must be set before prepare runs, because some rows insert m.name into the
			// option lists and would otherwise register an empty name.
			material.name = "Paint";
			Scenes::Loaders::LoaderOptions options;
			testCase.prepare(material, options);
			testCase.check(GLTF::describeMaterial(material, options));
		}
	}

	TEST(GLTFMaterialsTest, EachReferenceGivesItsSetAndTransformAndTheUVKeyThatPacksAlike)
	{
		// enabled is expected when the map needs anything beyond plain set 0: set 1 or a
		// transform. key is the text form of the result, in the order set/scale/offset/rotation.
		struct UVCase
		{
			const char * label;
			GLTF::TextureReference reference;
			uint32_t texCoord;
			bool enabled;
			const char * key;
			bool warned;
		};

		GLTF::TextureReference transformed;
		// The initializer order is offset, scale, rotation, but the key writes scale before
		// offset: 0/2,4/0.25,0.5/1.5.
		transformed.transform = GLTF::TextureTransform{{0.25F, 0.5F}, {2.0F, 4.0F}, 1.5F};
		GLTF::TextureReference secondByTransform;
		secondByTransform.transformTexCoord = 1;
		secondByTransform.texCoord = 0;
		// A transform set of 0 must still override the reference's set 1. The choice has to depend
		// on whether the value is present, not on whether it is non-zero.
		GLTF::TextureReference firstByTransform;
		firstByTransform.texCoord = 1;
		firstByTransform.transformTexCoord = 0;

		// In the inline references the second value is the reference's own set and the third is
		// the set given by the transform, left empty here. For set 2 the result falls back to set
		// 0, so it is not enabled and has the same key as an untransformed map.
		const std::vector< UVCase > cases{
			{"set 0 untransformed", {}, 0, false, "0/1,1/0,0/0", false},
			{"set 1", {0, 1, {}, 1.0F, {}}, 1, true, "1/1,1/0,0/0", false},
			{"set 2 is refused to set 0", {0, 2, {}, 1.0F, {}}, 0, false, "0/1,1/0,0/0", true},
			{"a transform", transformed, 0, true, "0/2,4/0.25,0.5/1.5", false},
			{"the transform's set wins over the reference's", secondByTransform, 1, true, "1/1,1/0,0/0", false},
			{"also when it is 0", firstByTransform, 0, false, "0/1,1/0,0/0", false},
		};

		GLTF::Material material;
		material.name = "Skin";

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			// The capture is created inside the loop and before the call, so its count covers the
			// warnings of this row only.
			Tests::TraceCapture traces;
			const auto transform = GLTF::readUVTransform(material, &testCase.reference);
			EXPECT_EQ(transform.texCoord, testCase.texCoord);
			EXPECT_EQ(transform.enabled, testCase.enabled);
			EXPECT_EQ(GLTF::uvKey(transform), testCase.key);
			// The whole text is matched, including the material's name, so a change to the wording
			// in the loader has to be made here too. Rows without a refused set expect a count of
			// 0.
			EXPECT_EQ(traces.count(Base::Severity::Warning, "GLTFLoader", "Material 'Skin': texture coordinate set 2 is not supported (sets 0 and 1), set 0 is used."), testCase.warned ? 1U : 0U);
		}

		// A null reference, meaning no texture in the slot, is accepted and gives a disabled
		// transform.
		EXPECT_FALSE(GLTF::readUVTransform(material, nullptr).enabled);
	}

	TEST(GLTFMaterialsTest, AVolumeOrIridescenceMapOnAnotherSetIsWarnedOncePerMaterial)
	{
		GLTF::Material material;
		material.name = "Film";
		// This map selects set 1 through the reference itself.
		material.textures["KHR_materials_iridescence.iridescenceTexture"] = {0, 1, {}, 1.0F, {}};
		// This one names set 0 but its transform overrides it with 1, so the check must look at
		// the resolved set.
		material.textures["KHR_materials_volume.thicknessTexture"] = {0, 0, 1U, 1.0F, {}};

		Tests::TraceCapture traces;
		// Only the warning matters here, so the description is discarded.
		static_cast< void >(GLTF::describeMaterial(material, {}));
		// Two maps are at fault but one warning is expected: the message is issued per material
		// and not per map.
		EXPECT_EQ(traces.count(Base::Severity::Warning, "GLTFLoader",
			"Material 'Film': an anisotropy, iridescence or volume map samples a texture coordinate set other than 0, which those maps do not support; they sample set 0."), 1U);
	}

	/* Descriptions applied to standard materials in their declaration, over textures that never load. */
	class GLTFApplyMaterialTest : public ::testing::Test
	{
		protected:

			// Ends the loading state of what the helpers created, since no test here finishes a
			// load. The lists hold shared ownership, so the objects are still reachable after the
			// test body has dropped its own pointers.
			void
			TearDown () override
			{
				for ( const auto & texture : m_textures )
				{
					// Only a texture that is still Unloaded is abandoned; any other status is left
					// alone.
					if ( texture->status() == Resources::Status::Unloaded )
					{
						EXPECT_TRUE(texture->abandonLoading()) << texture->name();
					}
				}

				for ( const auto & material : m_materials )
				{
					// apply() opens a material for declaration and does not close it, so one still
					// in ManualEnqueuing is ended here. Other statuses are skipped.
					if ( material->status() == Resources::Status::ManualEnqueuing )
					{
						static_cast< void >(material->abandonLoading());
					}
				}
			}

			// Builds a material, opens it for manual declaration, records it for TearDown, then
			// applies the description. Opening has to come before applyMaterial, which declares
			// the components. The result of applyMaterial is ignored because the tests judge the
			// material itself.
			std::shared_ptr< StandardResource >
			apply (const GLTF::MaterialDescription & description, bool primarySetOnly = false)
			{
				auto material = std::make_shared< StandardResource >(Tests::FakeServiceProvider::instance(), "Applied");
				EXPECT_TRUE(material->initializeEnqueuing(true));
				m_materials.push_back(material);
				static_cast< void >(GLTF::applyMaterial(*material, description, primarySetOnly));

				return material;
			}

			// Creates a texture with its colour space set and no load started, which is enough
			// because the tests compare pointers and settings, not pixels. Pass true for colour
			// maps and false for data such as normals or packed factors.
			GLTF::TexturePointer
			texture (const std::string & name, bool sRGB)
			{
				auto texture = std::make_shared< Graphics::TextureResource::Texture2D >(Tests::FakeServiceProvider::instance(), name);
				EXPECT_TRUE(texture->enableSRGB(sRGB));
				m_textures.push_back(texture);

				return texture;
			}

			// Returns the component as a texture, or null in two cases: the component is absent,
			// or it holds a plain value. Check isComponentPresent first where the difference
			// matters.
			[[nodiscard]]
			static const Graphics::Material::Component::Texture *
			textureOf (const StandardResource & material, ComponentType type)
			{
				return dynamic_cast< const Graphics::Material::Component::Texture * >(material.component(type));
			}

			std::vector< std::shared_ptr< StandardResource > > m_materials;
			std::vector< GLTF::TexturePointer > m_textures;
	};

	TEST_F(GLTFApplyMaterialTest, AMaterialWithoutTexturesGetsValueComponentsOnly)
	{
		GLTF::Material source;
		source.baseColorFactor = {1.5F, -0.2F, 0.5F, 1.0F};
		source.roughnessFactor = 0.25F;
		source.metallicFactor = 0.5F;
		source.emissiveFactor = {0.0F, 1.0F, 0.0F};
		source.ior = 1.4F;
		const auto material = this->apply(GLTF::describeMaterial(source, {}));

		// These four are present without any map, each built from a factor. Presence is asserted
		// first because textureOf alone would also return null for a missing component.
		for ( const auto type : {ComponentType::Albedo, ComponentType::Roughness, ComponentType::Metalness, ComponentType::AutoIlluminationColor} )
		{
			ASSERT_TRUE(material->isComponentPresent(type)) << static_cast< int >(type);
			EXPECT_EQ(textureOf(*material, type), nullptr) << static_cast< int >(type);
		}

		// Layers with neither a map nor a factor must not be declared at all, rather than declared
		// with neutral values.
		for ( const auto type : {ComponentType::Normal, ComponentType::AmbientOcclusion, ComponentType::ClearCoat, ComponentType::Sheen, ComponentType::Anisotropy, ComponentType::Iridescence} )
		{
			EXPECT_FALSE(material->isComponentPresent(type)) << static_cast< int >(type);
		}

		// A colour takes consecutive property slots: the constant is red, + 1 is green and + 2 is
		// blue. The values are the clamped ones, 1.5 to 1 and -0.2 to 0.
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlbedoColor), 1.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlbedoColor + 1), 0.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlbedoColor + 2), 0.5F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::Roughness), 0.25F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::Metalness), 0.5F);
		// The default strength of 1 gives 1 x 2000.
		EXPECT_FLOAT_EQ(material->property(StandardResource::AutoIlluminationAmount), 2000.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::RefractionIOR), 1.4F);
		EXPECT_FALSE(material->isFlagEnabled(Graphics::Material::BlendingEnabled));
		EXPECT_FALSE(material->isFlagEnabled(Graphics::Material::AlphaTestEnabled));
	}

	TEST_F(GLTFApplyMaterialTest, MapsTakeTheirChannelsFactorsSetsAndTransforms)
	{
		// The description is filled by hand, without describeMaterial, so that this test covers
		// applyMaterial alone.
		GLTF::MaterialDescription d;
		d.baseColor = {0.5F, 0.5F, 0.5F, 1.0F};
		d.baseColorTexture = this->texture("albedo", true);
		// The UV settings apply to this map only; the packed texture keeps the defaults, which the
		// roughness check on set 0 relies on.
		d.baseColorUV.enabled = true;
		d.baseColorUV.texCoord = 1;
		d.baseColorUV.scale = {2.0F, 3.0F};
		d.metallicRoughnessTexture = this->texture("packed", false);
		d.roughness = 0.4F;
		d.metallic = 0.9F;
		d.roughnessChannel = Channel::Green;
		d.metalnessChannel = Channel::Blue;
		// Occlusion shares the packed texture, so three components read one resource and differ
		// only by channel: red, green and blue.
		d.occlusionTexture = d.metallicRoughnessTexture;
		d.occlusionChannel = Channel::Red;
		d.occlusionStrength = 0.7F;
		d.normalTexture = this->texture("normal", false);
		d.normalScale = 0.5F;
		d.clearCoatFactor = 0.9F;
		d.clearCoatRoughness = 0.2F;
		d.clearCoatTexture = this->texture("coat", false);
		d.alphaTest = true;
		d.alphaCutoff = 0.3F;

		const auto material = this->apply(d);

		const auto * albedo = textureOf(*material, ComponentType::Albedo);
		// The pointer is dereferenced below, so a missing texture component has to end the test
		// here.
		ASSERT_NE(albedo, nullptr);
		EXPECT_EQ(albedo->textureResource(), d.baseColorTexture);
		EXPECT_EQ(albedo->uvChannel(), 1U);
		EXPECT_FLOAT_EQ(albedo->uvwScale()[0], 2.0F);
		EXPECT_FLOAT_EQ(albedo->uvwScale()[1], 3.0F);
		// Having a texture does not reset the colour to white; the factor stays in the property.
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlbedoColor), 0.5F) << "the factor multiplies the texture";

		const auto * roughness = textureOf(*material, ComponentType::Roughness);
		const auto * metalness = textureOf(*material, ComponentType::Metalness);
		const auto * occlusion = textureOf(*material, ComponentType::AmbientOcclusion);
		ASSERT_NE(roughness, nullptr);
		ASSERT_NE(metalness, nullptr);
		ASSERT_NE(occlusion, nullptr);
		EXPECT_EQ(roughness->sourceChannel(), Channel::Green);
		EXPECT_EQ(metalness->sourceChannel(), Channel::Blue);
		EXPECT_EQ(occlusion->sourceChannel(), Channel::Red);
		EXPECT_EQ(roughness->uvChannel(), 0U);
		// Different numbers for the factors make a swap visible, such as roughness 0.4 landing in
		// metalness 0.9.
		EXPECT_FLOAT_EQ(material->property(StandardResource::Roughness), 0.4F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::Metalness), 0.9F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::AOIntensity), 0.7F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::NormalScale), 0.5F);
		/* The coat's texture setter takes the roughness first: both land where they belong. */
		EXPECT_FLOAT_EQ(material->property(StandardResource::ClearCoatFactor), 0.9F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::ClearCoatRoughness), 0.2F);
		// The description above sets no channel for the coat, so red is what applying it gives by
		// itself.
		EXPECT_EQ(textureOf(*material, ComponentType::ClearCoat)->sourceChannel(), Channel::Red);
		EXPECT_TRUE(material->isFlagEnabled(Graphics::Material::AlphaTestEnabled));
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlphaThreshold), 0.3F);
	}

	TEST_F(GLTFApplyMaterialTest, BlendingAndThePrimarySetOnlyVariant)
	{
		GLTF::MaterialDescription d;
		d.blend = true;
		d.baseColorTexture = this->texture("albedo", true);
		d.baseColorUV.enabled = true;
		d.baseColorUV.texCoord = 1;

		// The same description is applied twice, so the primarySetOnly argument is the only
		// difference between the two results.
		const auto blended = this->apply(d);
		EXPECT_TRUE(blended->isFlagEnabled(Graphics::Material::BlendingEnabled));
		EXPECT_EQ(blended->blendingMode(), Graphics::BlendingMode::Normal);
		EXPECT_EQ(textureOf(*blended, ComponentType::Albedo)->uvChannel(), 1U);

		const auto primary = this->apply(d, true);
		// The map is kept and only its set changes, from the requested 1 to 0.
		EXPECT_EQ(textureOf(*primary, ComponentType::Albedo)->uvChannel(), 0U) << "every map samples set 0";
	}
}
