/*
 * Checks how several material maps are merged into the channels of one texture, from the planning
 * step up to texels read back from the GPU. The planning cases need no renderer; the fixture
 * starts one, declares the image and 2D-texture containers and feeds images to the packer. A
 * result is followed from its entries to the shared texture, to the composed image behind it and,
 * in some tests, to the sampled texels. Captured traces are compared too, as the messages are part
 * of the tested behaviour. Pixels are read through helpers that first wait for loading to end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/ImageResource.hpp"
#include "Graphics/TexturePacker.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Resources/Container.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Settings.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TexelComparison.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::PixelFactory::ChannelMode;
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
		using TextureResource::Texture2D;
		using Tests::decodedSRGB;
		using Tests::expectNear;

		constexpr auto Tag{TexturePacker::TracerTag};

		/* The components of a plan's group, in its order. */
		std::vector< ComponentType >
		members (const PackedGroup & group)
		{
			// Entries past memberCount are left out, so a plan with two members compares equal to
			// a two-element list whatever the rest of its array holds.
			return {group.members.begin(), group.members.begin() + static_cast< std::ptrdiff_t >(group.memberCount)};
		}

		/* A texel of a pixmap as a vector of its channels. */
		std::vector< uint8_t >
		texel (const Pixmap8 & pixmap, uint32_t x, uint32_t y)
		{
			// Channels are interleaved within a row, so texel x starts x * channelCount bytes in:
			// x = 3 of an RGBA pixmap starts at byte 12.
			const auto * first = pixmap.row(y) + static_cast< size_t >(x) * pixmap.channelCount();

			return {first, first + pixmap.channelCount()};
		}

		/* A size × size image whose channel c of texel (x, y) is c * 60 + x * 4 + y (channels 1 or 4). */
		Pixmap8
		ramp (uint32_t size, uint32_t channels, uint8_t offset = 0)
		{
			// Any channel count other than 1 gets an RGBA pixmap, yet the loops fill only the
			// requested channels, which is why callers have to stay with 1 or 4.
			Pixmap8 pixmap{size, size, channels == 1 ? ChannelMode::Grayscale : ChannelMode::RGBA};

			for ( uint32_t y = 0; y < size; ++y )
			{
				for ( uint32_t x = 0; x < size; ++x )
				{
					for ( uint32_t channel = 0; channel < channels; ++channel )
					{
						// The sum is cut to a byte, so size and offset must keep it at 255 or
						// below for the values to stay predictable. The highest one for ramp(8, 4)
						// is 3 * 60 + 7 * 4 + 7 = 215, and for ramp(16, 1, 90) it is 90 + 15 * 4 +
						// 15 = 165.
						pixmap.row(y)[static_cast< size_t >(x) * channels + channel] = static_cast< uint8_t >(offset + channel * 60 + x * 4 + y);
					}
				}
			}

			return pixmap;
		}
	}

	TEST(TexturePackerPlanTest, GroupsNeedTwoMembersReadAtTheSameCoordinates)
	{
		using enum ComponentType;

		// An empty groups list means that nothing may be planned; differentUVs tells whether that,
		// or the loss of one group, has to be announced by a message.
		struct Case
		{
			const char * what;
			std::vector< PackCandidate > candidates;
			std::vector< std::vector< ComponentType > > groups;
			bool differentUVs;
		};

		// Coordinates are compared as plain text, so a trailing space is enough to refuse a group.
		// A lone map is dropped silently, because a message is due only when two members exist and
		// disagree. In the repeated roughness case, the later map at "B" must be ignored: if it
		// counted, it would conflict with the metalness at "A".
		const std::vector< Case > cases{
			{"albedo and opacity", {{Albedo, "uv0"}, {Opacity, "uv0"}}, {{Albedo, Opacity}}, false},
			{"albedo alone is below the minimum", {{Albedo, "uv0"}, {Normal, "uv0"}, {Roughness, "uv0"}}, {}, false},
			{"roughness and metalness", {{Metalness, "uv0"}, {Roughness, "uv0"}}, {{Roughness, Metalness}}, false},
			{"data maps in the table's order", {{Displacement, "t"}, {Metalness, "t"}, {AmbientOcclusion, "t"}, {Roughness, "t"}}, {{AmbientOcclusion, Roughness, Metalness, Displacement}}, false},
			{"both groups", {{Opacity, "a"}, {Roughness, "b"}, {Albedo, "a"}, {AmbientOcclusion, "b"}}, {{Albedo, Opacity}, {AmbientOcclusion, Roughness}}, false},
			{"different coordinates", {{Roughness, "A"}, {Metalness, "B"}}, {}, true},
			{"a text that only differs in length", {{Albedo, "uv0"}, {Opacity, "uv0 "}}, {}, true},
			{"the first map of a component counts", {{Roughness, "A"}, {Metalness, "A"}, {Roughness, "B"}}, {{Roughness, Metalness}}, false},
			{"one group refused, the other kept", {{Albedo, "A"}, {Opacity, "B"}, {Roughness, "C"}, {Metalness, "C"}}, {{Roughness, Metalness}}, true},
			{"nothing", {}, {}, false}
		};

		for ( const auto & entry : cases )
		{
			// A new capture for each case keeps the message counts below from including those of
			// the previous case.
			Tests::TraceCapture traces;
			const auto plan = TexturePacker::plan(entry.candidates, "Rock");

			// Has to be fatal: the loop below indexes entry.groups with the plan's own size.
			ASSERT_EQ(plan.size(), entry.groups.size()) << entry.what;

			for ( size_t index = 0; index < plan.size(); ++index )
			{
				EXPECT_EQ(members(plan[index]), entry.groups[index]) << entry.what;
				// Only the colour group is sRGB encoded; roughness, metalness and the like are
				// numbers that must not be decoded when sampled.
				EXPECT_EQ(plan[index].sRGB, plan[index].label == "Albedo") << entry.what;
				EXPECT_EQ(plan[index].label, entry.groups[index][0] == Albedo ? "Albedo" : "Data") << entry.what;
			}

			// The two possible messages are added up, so an expected total of 1 also proves that
			// just one of the two groups was refused for its coordinates.
			const auto infos = traces.count(Base::Severity::Info, Tag, "Material 'Rock': its Albedo maps are read at different UVs, they stay separate textures.")
				+ traces.count(Base::Severity::Info, Tag, "Material 'Rock': its Data maps are read at different UVs, they stay separate textures.");
			EXPECT_EQ(infos, entry.differentUVs ? 1U : 0U) << entry.what;
			// Comparing the total with the same sum catches any further trace, including one for a
			// group that is merely too small.
			EXPECT_EQ(traces.entries().size(), infos) << entry.what << ": nothing else is said";
		}
	}

	namespace
	{
		/* The renderer with the image and 2D-texture containers started: packed images are composed and their textures
		 * uploaded on lavapipe (uncompressed, so that sampled texels are the composed bytes). */
		class TexturePackerTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here makes GoogleTest skip the test body but still run
					// TearDown, which therefore has to cope with a fixture that is only partly set
					// up.
					ASSERT_TRUE(m_harness.start());
					this->settings().set("Core/Graphics/Texture/BlockCompression", false);

					auto & resources = m_harness.resources();
					// Both containers are declared before initialize() and looked up after it. The
					// packer needs the pair: one holds the composed images, the other the textures
					// made from them.
					resources.declareContainer< ImageResource >("Image manager", "Images");
					resources.declareContainer< Texture2D >("Texture 2D manager", "Images");
					ASSERT_TRUE(resources.initialize());

					m_images = resources.container< ImageResource >();
					m_textures = resources.container< Texture2D >();
					ASSERT_NE(m_images, nullptr);
					ASSERT_NE(m_textures, nullptr);

					// Created last, as it works on the renderer that the harness has started.
					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				// The painter goes first because it was built on the harness's renderer. Resetting
				// it is harmless when SetUp stopped before creating it.
				void
				TearDown () override
				{
					m_painter.reset();
					m_harness.stopResources();
				}

				Settings & settings () noexcept { return m_harness.platform().settings(); }

				/* A loaded image made by code (not in any container, as an importer's images are before packing). */
				std::shared_ptr< ImageResource >
				image (const std::string & name, Pixmap8 pixmap)
				{
					auto resource = std::make_shared< ImageResource >(m_harness.resources(), name);
					// A non-fatal check, since GoogleTest's ASSERT macros can only be used in
					// functions returning void. The test goes on with the unloaded image after a
					// failure.
					EXPECT_TRUE(resource->load(std::move(pixmap)));

					return resource;
				}

				// Each call constructs a new packer, so a setting changed between two calls is
				// already in place when the next packer is built.
				[[nodiscard]]
				TexturePacker packer () { return TexturePacker{m_harness.resources()}; }

				/* The composed pixels of a packed image, once its dependency phase is over. */
				static const Pixmap8 &
				composed (const std::shared_ptr< ImageResource > & packed)
				{
					// Waiting for either outcome lets a failed image end the wait at once instead
					// of using up the whole timeout; the next check then tells the two apart.
					EXPECT_TRUE(Tests::eventually([&packed] { return packed->isLoaded() || packed->status() == Resources::Status::Failed; }));
					EXPECT_TRUE(packed->isLoaded()) << packed->name();

					// The reference does not keep the image alive. Callers often pass a temporary
					// pointer, so the texture or a container must still own the image while the
					// pixels are read.
					return packed->data();
				}

				/* The RGBA8 texels of a packed texture's first level as a shader fetches them, once it is on the GPU. */
				std::vector< uint8_t >
				sampled (const std::shared_ptr< Texture2D > & texture)
				{
					EXPECT_TRUE(Tests::eventually([&texture] { return texture->isLoaded() || texture->status() == Resources::Status::Failed; }));

					// Only a loaded texture is fetched from. The empty vector lets the caller's
					// comparison run and fail without touching an image that is not on the GPU.
					if ( !texture->isLoaded() )
					{
						ADD_FAILURE() << "the texture '" << texture->name() << "' did not load";

						return {};
					}

					return Tests::fetchTexels2D(m_harness.renderer(), *m_painter, *texture, 0);
				}

				/* The names of the resources the containers made under "Packed/". */
				[[nodiscard]]
				std::vector< std::string >
				packedNames () const
				{
					std::vector< std::string > names;

					// Both containers are listed into one vector without removing duplicates, so
					// one packed map group counts as two names: its image and its texture.
					for ( auto list : {m_images->loadedResourceNames(), m_textures->loadedResourceNames()} )
					{
						std::ranges::copy_if(list, std::back_inserter(names), [] (const std::string & name) { return name.starts_with("Packed/"); });
					}

					std::ranges::sort(names);

					return names;
				}

				// Declared before the harness, so it is constructed first and destroyed last, and
				// messages from the harness's own start and end fall within its lifetime.
				Tests::TraceCapture m_traces;
				Tests::RendererHarness m_harness{{"--window-less"}};
				// Declared after the harness, so that even without TearDown it would be destroyed
				// before the renderer it uses.
				std::unique_ptr< Tests::TargetPainter > m_painter;
				// Plain pointers obtained from the resource manager in SetUp and never deleted
				// here; they are null until the containers have been initialized.
				Resources::Container< ImageResource > * m_images{nullptr};
				Resources::Container< Texture2D > * m_textures{nullptr};
		};
	}

	TEST_F(TexturePackerTest, AlbedoAndOpacityShareOneSRGBTextureAcrossMaterials)
	{
		const auto albedo = this->image("rock_albedo", ramp(8, 4));
		const auto opacity = this->image("rock_mask", ramp(8, 1, 100));
		// The albedo's channel is deliberately odd: a colour map always supplies red, green and
		// blue, so the 3 must have no effect on the name or the pixels. The source without an
		// image must be passed over without shifting the others.
		const std::vector< PackSource > sources{
			{albedo, "uv0", ComponentType::Albedo, 3},
			{nullptr, "uv0", ComponentType::Normal, 0},
			{opacity, "uv0", ComponentType::Opacity, 0}
		};

		const auto packer = this->packer();
		ASSERT_TRUE(packer.enabled());
		const auto result = packer.pack(sources, "Rock");

		// The null normal map yields no entry, hence two results for three sources. The check is
		// fatal because both entries are indexed below.
		ASSERT_EQ(result.size(), 2U);
		const auto & texture = result[0].texture;
		ASSERT_NE(texture, nullptr);
		// The name lists which source channel feeds red, green, blue and alpha, in that order. It
		// depends on the maps and not on the material, which is what lets two materials meet on
		// the same resource.
		EXPECT_EQ(texture->name(), "Packed/Albedo/rock_albedo.r|rock_albedo.g|rock_albedo.b|rock_mask.r#sRGB");
		EXPECT_TRUE(texture->isSRGB());
		EXPECT_FALSE(texture->isAlphaData()) << "the opacity is the colour's coverage";
		EXPECT_EQ(result[0].type, ComponentType::Albedo);
		EXPECT_EQ(result[0].channel, 0U) << "the colour starts at red";
		EXPECT_EQ(result[1].texture, texture);
		EXPECT_EQ(result[1].type, ComponentType::Opacity);
		EXPECT_EQ(result[1].channel, 3U);
		EXPECT_EQ(m_traces.count(Base::Severity::Info, Tag, "Material 'Rock': 2 maps packed into '" + texture->name() + "'."), 1U);

		/* The texture's image is the composition: the albedo's colour under the opacity's grey. */
		const auto packed = texture->localData();
		ASSERT_NE(packed, nullptr);
		// The image has the same name without the "#sRGB" ending, since the encoding is a property
		// of the texture and not of the composed bytes.
		EXPECT_EQ(packed->name(), "Packed/Albedo/rock_albedo.r|rock_albedo.g|rock_albedo.b|rock_mask.r");
		EXPECT_EQ(m_images->getResource(packed->name(), false), packed) << "held by the image container";

		const auto & pixels = composed(packed);
		ASSERT_EQ(pixels.channelCount(), 4U);

		// At (7, 2) the ramp term is 7 * 4 + 2 = 30, so the albedo gives 30, 90, 150 and the
		// opacity 100 + 30 = 130; the packed texel must be {30, 90, 150, 130}. The albedo's own
		// alpha, 210 there, must not show up.
		for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{7U, 2U}, std::pair{3U, 7U}} )
		{
			const auto colour = texel(albedo->data(), x, y);
			EXPECT_EQ(texel(pixels, x, y), (std::vector< uint8_t >{colour[0], colour[1], colour[2], texel(opacity->data(), x, y)[0]})) << x << ", " << y;
		}

		/* On the GPU: an sRGB texture whose colour is decoded and whose alpha is the opacity as it is. */
		const auto texels = this->sampled(texture);
		EXPECT_EQ(texture->image()->format(), VK_FORMAT_R8G8B8A8_SRGB);
		// One step of tolerance absorbs the rounding between the GPU's sRGB decoding and the one
		// computed here.
		expectNear(texels, decodedSRGB(pixels.data()), 1, "the packed albedo");

		/* A second material with the same maps gets the same resources; its own name is in its message. */
		const auto again = this->packer().pack(sources, "Rock.001");
		ASSERT_EQ(again.size(), 2U);
		EXPECT_EQ(again[0].texture, texture);
		EXPECT_EQ(m_textures->getResource(texture->name(), true), texture);
		EXPECT_EQ(m_traces.count(Base::Severity::Info, Tag, "Material 'Rock.001': 2 maps packed into '" + texture->name() + "'."), 1U);
		// Still two names after the second call: a duplicate image or texture would raise the
		// count.
		EXPECT_EQ(this->packedNames().size(), 2U) << "one image and one texture";
	}

	TEST_F(TexturePackerTest, DataMapsFillTheirChannelsAndTheRestStaysOpaque)
	{
		/* Roughness in a grey image, metalness in the blue of an RGBA image, both at a different size. */
		const auto roughness = this->image("rough", ramp(8, 1, 10));
		const auto metalness = this->image("orm", ramp(4, 4));
		// Listed in the reverse of the group's order, so that the checks on the result's order
		// mean something.
		const std::vector< PackSource > sources{
			{metalness, "uv1*2", ComponentType::Metalness, 2},
			{roughness, "uv1*2", ComponentType::Roughness, 0}
		};

		const auto result = this->packer().pack(sources, "Metal");

		ASSERT_EQ(result.size(), 2U);
		// The entries share this texture, so only the first one is used to examine it.
		const auto & texture = result[0].texture;
		EXPECT_EQ(texture->name(), "Packed/Data/#255|rough.r|orm.b|#255") << "red and alpha stay a constant 255";
		EXPECT_FALSE(texture->isSRGB());
		EXPECT_TRUE(texture->isAlphaData()) << "the alpha of the data group is a map, not a coverage";
		EXPECT_EQ(result[0].type, ComponentType::Roughness) << "in the group's order, not the sources'";
		EXPECT_EQ(result[0].channel, 1U);
		EXPECT_EQ(result[1].type, ComponentType::Metalness);
		EXPECT_EQ(result[1].channel, 2U);

		const auto & pixels = composed(texture->localData());
		// The sources are 8 × 8 and 4 × 4; composing at the larger size keeps the roughness texels
		// untouched, which the exact comparison below relies on.
		ASSERT_EQ(pixels.width(), 8U) << "the largest source";
		// No tolerance is needed: without sRGB decoding or block compression, the sampled bytes
		// are the composed ones.
		EXPECT_EQ(this->sampled(texture), pixels.data()) << "uploaded as linear data";

		for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{5U, 6U}} )
		{
			// At (5, 6) the green value must be 10 + 5 * 4 + 6 = 36. Blue is not compared here
			// because it comes from the smaller map and is interpolated.
			const auto values = texel(pixels, x, y);
			EXPECT_EQ(values[0], 255U);
			EXPECT_EQ(values[1], texel(roughness->data(), x, y)[0]);
			EXPECT_EQ(values[3], 255U);
		}

		/* The smaller metalness map is resampled: a constant blue stays constant. */
		const auto flat = this->image("flat_metal", Pixmap8{2, 2, ChannelMode::RGBA, {0.0F, 0.0F, 0.4F, 1.0F}});
		const std::vector< PackSource > flatSources{{roughness, "", ComponentType::Roughness, 0}, {flat, "", ComponentType::Metalness, 2}};
		const auto flatResult = this->packer().pack(flatSources, "Flat");
		ASSERT_EQ(flatResult.size(), 2U);
		const auto & flatPixels = composed(flatResult[0].texture->localData());
		EXPECT_EQ(texel(flatPixels, 7, 7)[2], 102U);
	}

	TEST_F(TexturePackerTest, MapsThatCannotPackAreLeftToTheCaller)
	{
		const auto albedo = this->image("albedo", ramp(4, 4));
		const auto mask = this->image("mask", ramp(4, 1));
		const auto rough = this->image("rough", ramp(4, 1));
		const auto metal = this->image("metal", ramp(4, 1));
		// What marks this image as the store's default is its name alone; its pixels are as valid
		// as those of the other maps.
		const auto fallback = this->image(Resources::Default, ramp(4, 1));

		// An empty message means that the packer has to decline in silence.
		struct Case
		{
			const char * what;
			std::vector< PackSource > sources;
			std::string message;
		};

		// Declining is silent when the maps simply do not form a group, and explained when a group
		// was possible but for its coordinates or channel. Channels run from 0 to 3, so 4 is the
		// first invalid one; losing the metalness leaves roughness alone, which is below the
		// two-map minimum.
		const std::vector< Case > cases{
			{"only an albedo map", {{albedo, "uv0", ComponentType::Albedo, 0}, {rough, "uv0", ComponentType::Normal, 0}}, ""},
			{"roughness and metalness read differently", {{rough, "A", ComponentType::Roughness, 0}, {metal, "B", ComponentType::Metalness, 0}},
				"Material 'Case': its Data maps are read at different UVs, they stay separate textures."},
			{"an opacity that is the image store's default", {{albedo, "uv0", ComponentType::Albedo, 0}, {fallback, "uv0", ComponentType::Opacity, 0}}, ""},
			{"a channel no image has", {{rough, "uv0", ComponentType::Roughness, 0}, {metal, "uv0", ComponentType::Metalness, 4}},
				"Material 'Case': its Metalness map is read from channel 4, it stays a separate texture."},
			{"sources without images", {{nullptr, "uv0", ComponentType::Albedo, 0}, {nullptr, "uv0", ComponentType::Opacity, 0}}, ""}
		};

		for ( const auto & entry : cases )
		{
			// Drops the traces of the previous case, so that the number of entries below belongs
			// to this one.
			m_traces.clear();
			EXPECT_TRUE(this->packer().pack(entry.sources, "Case").empty()) << entry.what;

			const auto said = m_traces.entries();
			// Fatal because said[0] is read next; it also rules out a second message.
			ASSERT_EQ(said.size(), entry.message.empty() ? 0U : 1U) << entry.what;

			if ( !entry.message.empty() )
			{
				EXPECT_EQ(said[0].message, entry.message) << entry.what;
				EXPECT_EQ(said[0].tag, Tag) << entry.what;
			}
		}

		/* Only the first six maps are considered: a seventh cannot complete a group. */
		std::vector< PackSource > crowded(6, PackSource{rough, "uv0", ComponentType::Normal, 0});
		// These two would form a valid albedo and opacity group by themselves, so the empty result
		// can only come from their position after the six normal maps.
		crowded.push_back({albedo, "uv0", ComponentType::Albedo, 0});
		crowded.push_back({mask, "uv0", ComponentType::Opacity, 0});
		EXPECT_TRUE(this->packer().pack(crowded, "Crowded").empty());

		// Checked after all the refusals together: none of them may leave a half-made image or
		// texture in the containers.
		EXPECT_TRUE(this->packedNames().empty()) << "nothing was created";
	}

	TEST_F(TexturePackerTest, TheSettingAndMissingContainersTurnPackingOff)
	{
		// A pair that packs under normal conditions, so each empty result below is due to the
		// changed conditions and not to the maps.
		const std::vector< PackSource > sources{
			{this->image("albedo", ramp(4, 4)), "uv0", ComponentType::Albedo, 0},
			{this->image("mask", ramp(4, 1)), "uv0", ComponentType::Opacity, 0}
		};

		auto & settings = this->settings();
		EXPECT_TRUE(this->packer().enabled());
		// The fallback passed here is false, so getting true shows that the key was already stored
		// when the packer above was constructed.
		EXPECT_TRUE(settings.getOrSetDefault< bool >(TexturePacker::PackingKey, false)) << "the default was written at construction";

		settings.set(TexturePacker::PackingKey, false);
		// Constructed after the change, as the packer made earlier says nothing about the new
		// value.
		const auto disabled = this->packer();
		EXPECT_FALSE(disabled.enabled());
		EXPECT_TRUE(disabled.pack(sources, "Off").empty());
		EXPECT_TRUE(this->packedNames().empty());

		// Packing is switched back on first, so that the refusal below is not owed to the setting
		// turned off above.
		settings.set(TexturePacker::PackingKey, true);
		Tests::ResourceProviderDouble bare;
		EXPECT_TRUE(TexturePacker{bare}.pack(sources, "NoContainers").empty());
		EXPECT_FALSE(m_traces.anyContains("packed into"));
	}

	TEST_F(TexturePackerTest, MaterialsPackedAtOnceOnSeveralThreadsShareOneTexture)
	{
		const std::vector< PackSource > sources{
			{this->image("rough", ramp(16, 1, 5)), "uv0", ComponentType::Roughness, 0},
			{this->image("metal", ramp(16, 1, 90)), "uv0", ComponentType::Metalness, 0},
			{this->image("ao", ramp(16, 1, 40)), "uv0", ComponentType::AmbientOcclusion, 0}
		};

		// One const packer serves all the threads, so pack() itself is exercised concurrently and
		// not just the containers behind it.
		const auto packer = this->packer();
		// Sized before the threads start: each one writes its own element and the vector never
		// reallocates, so the results need no lock.
		std::vector< TexturePacker::Result > results(4);
		std::vector< std::thread > threads;

		for ( size_t index = 0; index < results.size(); ++index )
		{
			// The index is captured by value because the loop variable changes while the threads
			// run. The captured references stay valid, as the threads are joined before the
			// function ends.
			threads.emplace_back([&packer, &sources, &results, index] {
				results[index] = packer.pack(sources, "Concurrent" + std::to_string(index));
			});
		}

		// All the threads have to be joined before results is read; the joins also make their
		// writes visible to this thread.
		for ( auto & thread : threads )
		{
			thread.join();
		}

		// The first pass checks results[0] itself, so its first entry is known to exist when the
		// later ones are compared with it.
		for ( const auto & result : results )
		{
			ASSERT_EQ(result.size(), 3U);
			EXPECT_EQ(result[0].texture, results[0][0].texture) << "one texture for every material";
		}

		// One image and one texture for four requests: a lost race that created a second pair
		// would show here.
		EXPECT_EQ(this->packedNames().size(), 2U);
		EXPECT_EQ(this->sampled(results[0][0].texture), composed(results[0][0].texture->localData()).data());
	}

	TEST_F(TexturePackerTest, AFailedCompositionLeavesNoTextureUnderThePackedName)
	{
		/* A source that failed to load cannot be a dependency of the packed image, which the container replaces by its default. */
		const auto albedo = this->image("albedo", ramp(4, 4));
		// Built directly, since the image() helper reports a failure when a load does not succeed,
		// and here the load must fail.
		const auto broken = std::make_shared< ImageResource >(m_harness.resources(), "broken");
		EXPECT_FALSE(broken->load(std::filesystem::path{"/nowhere/broken.png"}));
		ASSERT_EQ(broken->status(), Resources::Status::Failed);

		const std::vector< PackSource > sources{{albedo, "uv0", ComponentType::Albedo, 0}, {broken, "uv0", ComponentType::Opacity, 0}};
		EXPECT_TRUE(this->packer().pack(sources, "Cracked").empty());
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "Material 'Cracked': unable to pack its Albedo maps, they stay separate textures !"), 1U);

		// Spelled out by hand because the refused pack returns no texture to take the name from.
		// It is the name that a successful pack of these two sources would use.
		const std::string textureName{"Packed/Albedo/albedo.r|albedo.g|albedo.b|broken.r#sRGB"};
		EXPECT_FALSE(m_textures->isResourceExists(textureName)) << "no texture of the default image may take the packed name";
		// The success message must not appear beside the error.
		EXPECT_FALSE(m_traces.anyContains("packed into"));
	}
}

namespace Ovl::Graphics
{
	TEST_F(TexturePackerTest, AMaterialsSixMapsFromImageFilesBecomeTwoTexturesOnTheGPU)
	{
		OVALIS_REQUIRE_TOOL("convert");

		/* The maps as an exporter writes them: an RGB albedo, a grey opacity, occlusion, roughness and metalness in the
		 * red, green and blue of one image, and a smaller grey height map that is 0 in its corners. */
		const Tests::ScratchDirectory scratch;
		// The albedo is turned by 90 degrees so that its colours change along x while the opacity
		// changes along y; a mix-up of axes or sources would then alter the texels. In orm.png
		// each channel follows its own range, so swapped channels show as well.
		const std::vector< std::pair< const char *, std::vector< std::string > > > files{
			{"albedo.png", {"-size", "16x16", "gradient:rgb(250,20,60)-rgb(10,200,120)", "-rotate", "90"}},
			{"opacity.png", {"-size", "16x16", "gradient:white-black", "-colorspace", "Gray"}},
			{"orm.png", {"-size", "16x16", "gradient:rgb(255,0,30)-rgb(0,255,220)"}},
			{"height.png", {"-size", "8x8", "radial-gradient:white-black", "-colorspace", "Gray"}}
		};

		for ( const auto & [file, options] : files )
		{
			std::vector< std::string > arguments{"convert"};
			arguments.insert(arguments.end(), options.begin(), options.end());
			// Eight bits per channel are requested so that the files match the byte pixmaps they
			// are compared with.
			arguments.insert(arguments.end(), {"-depth", "8", (scratch.path() / file).string()});
			ASSERT_EQ(Tests::runTool(arguments), 0) << file;
		}

		/* Uncompressed, the texels are the composed bytes; in BC7 they stay close, under transparent texels too. */
		for ( const bool compressed : {false, true} )
		{
			SCOPED_TRACE(compressed ? "BC7" : "uncompressed");
			// Changed before this round's textures are created, as the format checks below expect
			// it to decide how they are stored.
			this->settings().set("Core/Graphics/Texture/BlockCompression", compressed);
			// Packed names are built from the source names and existing resources are reused.
			// Without a prefix, the BC7 round would be given the uncompressed textures of the
			// first one.
			const std::string prefix{compressed ? "bc_" : ""};
			/* BC7 keeps a smooth colour within a few steps; its alpha endpoints are coarser. */
			const int tolerance = compressed ? 6 : 0;
			const int alphaTolerance = compressed ? 16 : 0;

			// Keyed by the file's stem without the prefix, so the lookups below read the same in
			// both rounds.
			std::map< std::string, std::shared_ptr< ImageResource > > images;

			for ( const auto & entry : files )
			{
				const auto stem = std::filesystem::path{entry.first}.stem().string();
				auto resource = std::make_shared< ImageResource >(m_harness.resources(), prefix + stem);
				ASSERT_TRUE(resource->load(scratch.path() / entry.first)) << entry.first;
				images.emplace(stem, resource);
			}

			ASSERT_EQ(images["opacity"]->data().channelCount(), 1U) << "a grey file stays one channel";

			// One image serves three components, told apart only by the channel each is read from.
			const std::vector< PackSource > sources{
				{images["albedo"], "uv0", ComponentType::Albedo, 0},
				{images["opacity"], "uv0", ComponentType::Opacity, 0},
				{images["orm"], "uv0", ComponentType::AmbientOcclusion, 0},
				{images["orm"], "uv0", ComponentType::Roughness, 1},
				{images["orm"], "uv0", ComponentType::Metalness, 2},
				{images["height"], "uv0", ComponentType::Displacement, 0}
			};

			const auto result = this->packer().pack(sources, "Ground");
			ASSERT_EQ(result.size(), 6U);

			const std::vector< std::pair< ComponentType, uint8_t > > expected{
				{ComponentType::Albedo, 0}, {ComponentType::Opacity, 3},
				{ComponentType::AmbientOcclusion, 0}, {ComponentType::Roughness, 1}, {ComponentType::Metalness, 2}, {ComponentType::Displacement, 3}
			};

			for ( size_t index = 0; index < result.size(); ++index )
			{
				EXPECT_EQ(result[index].type, expected[index].first) << index;
				EXPECT_EQ(result[index].channel, expected[index].second) << index;
				// The first two entries must share the albedo texture and the next four the data
				// texture, so each is compared with the first entry of its own group.
				EXPECT_EQ(result[index].texture, result[index < 2 ? 0 : 2].texture) << index;
			}

			const auto & albedo = result[0].texture;
			const auto & data = result[2].texture;
			const auto dataName = "Packed/Data/" + prefix + "orm.r|" + prefix + "orm.g|" + prefix + "orm.b|" + prefix + "height.r";
			EXPECT_EQ(data->name(), dataName);
			// The traces are not cleared between rounds; the count stays at 1 because the prefix
			// makes the two messages differ.
			EXPECT_EQ(m_traces.count(Base::Severity::Info, Tag, "Material 'Ground': 4 maps packed into '" + dataName + "'."), 1U);

			/* The data texture holds the exporter's channels unchanged, and the height map enlarged to 16 × 16. */
			const auto & dataPixels = composed(data->localData());
			ASSERT_EQ(dataPixels.width(), 16U);
			const auto & orm = images["orm"]->data();

			for ( uint32_t y = 0; y < 16; ++y )
			{
				for ( uint32_t x = 0; x < 16; ++x )
				{
					const auto packed = texel(dataPixels, x, y);
					const auto source = texel(orm, x, y);
					// The extra parentheses keep the commas inside the braces from splitting the
					// macro's arguments. Alpha is left out, as it holds the height and not a
					// channel of this file.
					ASSERT_EQ((std::vector< uint8_t >{packed[0], packed[1], packed[2]}), (std::vector< uint8_t >{source[0], source[1], source[2]})) << x << ", " << y;
				}
			}

			EXPECT_EQ(texel(dataPixels, 0, 0)[3], 0U) << "no height in the corner";
			EXPECT_GT(texel(dataPixels, 8, 8)[3], 200U) << "the radial height is high in the middle";

			/* A zero height is no transparency: the maps under it come back as they were packed. */
			const auto dataTexels = this->sampled(data);
			EXPECT_EQ(data->image()->format(), compressed ? VK_FORMAT_BC7_UNORM_BLOCK : VK_FORMAT_R8G8B8A8_UNORM);
			// Alpha has its own tolerance because it carries the height map here, and BC7
			// reproduces it less closely than the colour.
			expectNear(dataTexels, dataPixels.data(), tolerance, "the packed data", alphaTolerance);

			/* The albedo texture: the file's colour under its opacity, decoded from sRGB by the view. */
			const auto & albedoPixels = composed(albedo->localData());
			const auto & colour = images["albedo"]->data();
			const auto & opacity = images["opacity"]->data();

			for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{15U, 3U}, std::pair{9U, 12U}} )
			{
				const auto rgb = texel(colour, x, y);
				EXPECT_EQ(texel(albedoPixels, x, y), (std::vector< uint8_t >{rgb[0], rgb[1], rgb[2], texel(opacity, x, y)[0]})) << x << ", " << y;
			}

			EXPECT_EQ(albedo->image()->format(), compressed ? VK_FORMAT_BC7_SRGB_BLOCK : VK_FORMAT_R8G8B8A8_SRGB);

			// The BC7 albedo is checked by its format only; texel values are compared in the
			// uncompressed round.
			if ( !compressed )
			{
				/* The last row is fully transparent: the albedo's own colour is pulled under it, as for any cut-out. */
				const auto albedoTexels = this->sampled(albedo);
				const auto decoded = decodedSRGB(albedoPixels.data());
				// Keeps the first 15 rows of 16 RGBA texels, 15 * 16 * 4 = 960 of the 1024 bytes,
				// which leaves out the fully transparent row.
				expectNear(std::vector< uint8_t >(albedoTexels.begin(), albedoTexels.begin() + 15 * 16 * 4), std::vector< uint8_t >(decoded.begin(), decoded.begin() + 15 * 16 * 4), 1, "the packed albedo");
			}
		}
	}
}

namespace Ovl::Graphics
{
	TEST(TexturePackerWithoutRendererTest, TexturesThatCannotReachTheGPUAreNotHandedOut)
	{
		/* The containers without a renderer: the packed texture fails at once, now and at every later request. */
		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());
		// The callback declares the containers that the packer looks for, so packing gets as far
		// as creating a texture and fails there, not earlier.
		auto & manager = environment.start([] (Resources::Manager & resources) {
			resources.declareContainer< ImageResource >("Image manager", "Images");
			resources.declareContainer< Texture2D >("Texture 2D manager", "Images");
		});

		// Started after the environment, so only what loading and packing say is captured.
		Tests::TraceCapture traces;
		const auto albedo = std::make_shared< ImageResource >(manager, "albedo");
		const auto mask = std::make_shared< ImageResource >(manager, "mask");
		ASSERT_TRUE(albedo->load(ramp(4, 4)));
		ASSERT_TRUE(mask->load(ramp(4, 1)));
		const std::vector< PackSource > sources{{albedo, "uv0", ComponentType::Albedo, 0}, {mask, "uv0", ComponentType::Opacity, 0}};

		// The second round asks for the same packed name after the first has failed, and must get
		// its own refusal and its own message, not a texture left over from before.
		for ( const auto * material : {"First", "Second"} )
		{
			EXPECT_TRUE(TexturePacker{manager}.pack(sources, material).empty()) << material;
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, std::string{"Material '"} + material + "': unable to pack its Albedo maps, they stay separate textures !"), 1U) << material;
		}

		EXPECT_FALSE(traces.anyContains("packed into"));
	}
}
