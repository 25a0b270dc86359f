/*
 * Checks the standard material from its property values up to the uniform buffer regions the GPU
 * reads. The data tests run on a service provider double, without a renderer, and cover neutral
 * values, clamping, the std140 layout, the UV tables and the ray-tracing record. The GPU tests
 * start a window-less renderer, create materials and read the mapped buffer back. Their common
 * subject is the dirty mask: a setter on a created material marks every frame region, and each
 * update writes one region and clears its bit. Two of them run setters on other threads during the
 * updates, then join the threads and update each region once more before comparing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Properties = StandardResource::Properties;

		/* The members of "PBRMaterial" and their float index in the property block, as the shaders read them. */
		struct ExpectedMember
		{
			const char * name;
			// Counted in floats; the byte offset is four times as much, so roughness at index 4
			// sits at byte 16.
			uint32_t floatIndex;
			// True for a vec4 or an array of them, false for a single float. It decides how the
			// reading stage adds the member to its sum.
			bool vector;
			// Number of vec4 elements, or 0 when the member is no array. An array of seven
			// starting at 88 fills 28 floats, which is why the next member starts at 116.
			uint32_t arraySize;
		};

		// The indices must grow as std140 lays the members out: vec4s and arrays start on a
		// multiple of four floats, and the scalars pack into the gaps. The last vec4 starts at 144
		// and ends at 148 floats, which makes the 592 bytes tested below.
		const std::vector< ExpectedMember > ExpectedMembers{
			{"albedoColor", 0, true, 0}, {"roughness", 4, false, 0}, {"metalness", 5, false, 0}, {"normalScale", 6, false, 0},
			{"specularFactor", 7, false, 0}, {"refractionIOR", 8, false, 0}, {"iblIntensity", 9, false, 0}, {"autoIlluminationAmount", 10, false, 0},
			{"aoIntensity", 11, false, 0}, {"autoIlluminationColor", 12, true, 0}, {"clearCoatFactor", 16, false, 0}, {"clearCoatRoughness", 17, false, 0},
			{"subsurfaceIntensity", 18, false, 0}, {"subsurfaceRadius", 19, false, 0}, {"subsurfaceColor", 20, true, 0}, {"sheenColor", 24, true, 0},
			{"sheenRoughness", 28, false, 0}, {"anisotropy", 29, false, 0}, {"anisotropyRotation", 30, false, 0}, {"transmissionFactor", 31, false, 0},
			{"attenuationColor", 32, true, 0}, {"attenuationDistance", 36, false, 0}, {"thicknessFactor", 37, false, 0}, {"heightScale", 38, false, 0},
			{"iridescenceFactor", 39, false, 0}, {"iridescenceIOR", 40, false, 0}, {"iridescenceThicknessMin", 41, false, 0}, {"iridescenceThicknessMax", 42, false, 0},
			{"dispersion", 43, false, 0}, {"specularColorFactor", 44, true, 0}, {"emissiveStrength", 48, false, 0}, {"clearCoatNormalScale", 49, false, 0},
			{"opacity", 50, false, 0}, {"alphaThreshold", 51, false, 0}, {"reflectionAmount", 52, false, 0}, {"refractionAmount", 53, false, 0},
			{"fogResponse", 54, false, 0}, {"dofMask", 55, false, 0}, {"uvwTransform", 56, true, 4}, {"uvwRotation", 72, true, 4}, {"uvwIndex", 88, true, 7},
			{"parallaxParameters", 116, true, 0}, {"parallaxHandover", 120, true, 0}, {"imposterBounds", 124, true, 0}, {"imposterGrid", 128, true, 0},
			{"shoreFoamColor", 132, true, 0}, {"shoreFoamParameters", 136, true, 0}, {"lightFaceParameters", 140, true, 0}, {"aoResponseParameters", 144, true, 0},
		};

		/** @brief A fragment stage reading every member, so that glslang's reflection lists them all. */
		std::string
		readingStage (const std::string & blockSource)
		{
			// Starting from a vec4 gives the sum its type, so each term can be appended with a
			// leading plus sign, the first one included.
			std::string sum = "vec4(0.0)";

			for ( const auto & member : ExpectedMembers )
			{
				// An array is read through one of its elements, since a whole array cannot be a
				// term of a sum.
				const std::string access = std::string{"ubMaterial."} + member.name + (member.arraySize != 0 ? "[1]" : "");
				// Scalars are widened to match the sum. The first two members give "vec4(0.0) +
				// ubMaterial.albedoColor + vec4(ubMaterial.roughness)".
				sum += member.vector ? " + " + access : " + vec4(" + access + ")";
			}

			return "#version 450\n" + blockSource + "\nlayout(location = 0) out vec4 colour;\nvoid main ()\n{\n\tcolour = " + sum + ";\n}\n";
		}

		/** @brief One region of the element, read back through a mapping of its bank. */
		Properties
		readRegion (const StandardResource & material, uint32_t region)
		{
			// Reads the buffer and not the material's own copy, so a comparison with
			// propertiesSnapshot() tells whether the upload took place.
			return Tests::readElement< Properties >(*material.sharedUniformBuffer(), material.UBOIndex(), region);
		}

		/**
		 * @brief Two setter threads calling set(writer, step) for steps 1 to steps each; they start once start() is
		 * called (after the first frame, so that frames and writes overlap however loaded the machine is) and are
		 * stopped and joined by join() or the destructor.
		 */
		class SetterThreads final
		{
			public:

				static constexpr int Count{2};

				// The threads are launched here but hold back until start(). Each one keeps its
				// own copy of the callable, so the caller's temporary may end with the full
				// expression; what the callable captures by reference must outlive this object.
				SetterThreads (int steps, std::function< void (int writer, int step) > set)
				{
					for ( int writer = 0; writer < Count; ++writer )
					{
						// The writer number is captured by value because the loop variable changes
						// while the threads run.
						m_threads.emplace_back([this, steps, set, writer] {
							// Waiting on both flags lets join() end threads that were never
							// started; they then perform no step.
							while ( !m_started.load() && !m_stop.load() )
							{
								std::this_thread::yield();
							}

							// The stop flag is read before each step, so a join waits for one call
							// of the setter at most and not for the remaining steps.
							for ( int step = 1; step <= steps && !m_stop.load(); ++step )
							{
								set(writer, step);
							}

							// Counted on every way out, stopped early or not, so finished() means
							// that the threads are done and not that all their steps ran.
							++m_finished;
						});
					}
				}

				// The running threads hold the address of this object and use its flags, so it may
				// be neither copied nor moved. Deleting the copy operations also keeps the
				// compiler from declaring the move operations.
				SetterThreads (const SetterThreads &) = delete;
				SetterThreads & operator= (const SetterThreads &) = delete;

				// Destroying a std::thread that is still joinable terminates the process. Joining
				// here also covers a test that returns early from a fatal assertion.
				~SetterThreads () { this->join(); }

				// Only stores a flag, so the frame loops can call it on every turn; after the
				// first call it changes nothing.
				void start () noexcept { m_started = true; }

				// The frame loops poll this to stop once the writers have run out of steps,
				// instead of always waiting for their deadline.
				[[nodiscard]] bool finished () const noexcept { return m_finished.load() == Count; }

				void
				join ()
				{
					// Raised before the first join, otherwise the wait would last until each
					// thread had gone through its steps, or without end if start() was never
					// called.
					m_stop = true;

					for ( auto & thread : m_threads )
					{
						// Makes a second call harmless: the tests join explicitly and the
						// destructor joins again.
						if ( thread.joinable() )
						{
							thread.join();
						}
					}
				}

			private:

				// The three atomics are initialised before the constructor's body launches the
				// threads that read them.
				std::atomic_bool m_started{false};
				std::atomic_bool m_stop{false};
				std::atomic_int m_finished{0};
				std::vector< std::thread > m_threads;
		};

		/** @brief A started window-less renderer whose resource manager builds the materials. */
		class StandardMaterialGPUTest : public Tests::Offscreen::RendererTest
		{
			protected:

				StandardMaterialGPUTest () noexcept : RendererTest{8, 8} { }

				// Gives the material an albedo, because creation refuses one without any
				// component. The check is an EXPECT since a function that returns a value cannot
				// use the fatal form.
				std::shared_ptr< StandardResource >
				makeMaterial (const std::string & name)
				{
					auto material = std::make_shared< StandardResource >(m_harness.resources(), name);
					EXPECT_TRUE(material->setAlbedoComponent({0.25F, 0.5F, 0.75F, 1.0F}));

					return material;
				}

				/** @brief Creates it as the resource system does once its dependencies are loaded. */
				static bool
				create (StandardResource & material)
				{
					// A default-constructed stop token has no stop state, so creation can never
					// see a cancellation through it.
					return material.onDependenciesLoaded(std::stop_token{});
				}
		};
	}

	TEST(StandardMaterialDataTest, ANewMaterialHoldsTheNeutralBlock)
	{
		StandardResource material{Tests::FakeServiceProvider::instance(), "Neutral"};
		const auto block = material.propertiesSnapshot();

		// Compares the whole block. The single values after it pin the neutral block itself, which
		// this line would accept whatever it held.
		EXPECT_EQ(block, StandardResource::neutralMaterialProperties());
		EXPECT_FLOAT_EQ(block[38], 0.02F);
		// Floats 117 and 118 are the second and third components of parallaxParameters, which
		// starts at 116.
		EXPECT_FLOAT_EQ(block[117], 8.0F);
		EXPECT_FLOAT_EQ(block[118], 18.0F);
		EXPECT_EQ(material.flags(), 0U);
		EXPECT_FLOAT_EQ(material.surfacePhysicalProperties().density, 1000.0F);

		/* A few neutral values the shaders rely on, one per group. */
		const std::vector< std::pair< size_t, float > > neutral{
			{0, 1.0F}, {4, 0.5F}, {8, 1.5F}, {15, 1.0F}, {19, 1.0F}, {21, 0.2F}, {22, 0.1F}, {28, 0.5F}, {36, 1.0F}, {40, 1.3F},
			{41, 100.0F}, {42, 400.0F}, {51, 0.5F}, {56, 1.0F}, {58, 0.0F}, {72, 1.0F}, {73, 0.0F}, {88, 0.0F}, {127, 1.0F},
			{128, 2.0F}, {129, 0.5F}, {136, 1.5F}, {138, 0.9F}, {140, 0.0F}, {144, 1.0F}};

		// The indices follow the table of expected members: 4 is roughness, 51 is alphaThreshold,
		// and 72 and 73 open the first rotation with 1 and 0, the cosine and sine of no rotation.
		for ( const auto & [index, value] : neutral )
		{
			EXPECT_FLOAT_EQ(block[index], value) << index;
		}

		/* setProperty stores without clamping and schedules nothing. */
		material.setProperty(4, 7.0F);
		// 7 lies outside the range that setRoughness() enforces, so reading it back proves that
		// this path does not clamp.
		EXPECT_FLOAT_EQ(material.property(4), 7.0F);
		EXPECT_EQ(material.dirtyRegions(), 0U);
	}

	// Compares three descriptions of one layout: the block the material declares, the offsets
	// glslang computes from its source, and the float indices the setters write to. If they drift
	// apart, the shaders read one property in place of another without any compile error.
	TEST(StandardMaterialDataTest, TheUniformBlockMatchesGlslangStd140Reflection)
	{
		StandardResource material{Tests::FakeServiceProvider::instance(), "Layout"};
		const auto block = material.getUniformBlock(2, 0);

		// 148 floats of four bytes each.
		EXPECT_EQ(block.bytes(), 592U);

		std::string log;
		const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, readingStage(block.sourceCode()), &log);
		// Fatal because at() below would throw if the block were absent. The log and the source
		// show why the stage did not compile.
		ASSERT_EQ(blocks.count("PBRMaterial"), 1U) << log << block.sourceCode();

		const auto & reflected = blocks.at("PBRMaterial");
		EXPECT_EQ(reflected.size, 592);

		size_t found = 0;

		for ( const auto & member : ExpectedMembers )
		{
			auto entry = reflected.offsets.find(member.name);

			// The reflection may list an array under the name of its first element, so "uvwIndex"
			// is looked up again as "uvwIndex[0]".
			if ( entry == reflected.offsets.end() )
			{
				entry = reflected.offsets.find(std::string{member.name} + "[0]");
			}

			// Fatal, since the iterator is dereferenced on the next line.
			ASSERT_NE(entry, reflected.offsets.end()) << member.name;
			// For uvwIndex the float index 88 gives byte 352.
			EXPECT_EQ(entry->second, static_cast< int32_t >(member.floatIndex * 4)) << member.name;
			++found;
		}

		// Ties the test to the length of the table, so a member dropped from it by accident does
		// not go unnoticed.
		EXPECT_EQ(found, 49U);
	}

	TEST(StandardMaterialDataTest, ValueSettersClampWhatTheShadersCannotTake)
	{
		using M = StandardResource;

		struct ClampCase
		{
			const char * label;
			// A plain function pointer is enough, because none of the lambdas in the table
			// captures anything.
			void (*set) (M &);
			// Index into the property block, where the result is read. A case on the second
			// component of a vec4 adds 1 to the member's index, as the handover end does.
			size_t index;
			float expected;
		};

		const std::vector< ClampCase > cases{
			{"roughness below", [] (M & m) { m.setRoughness(-3.0F); }, M::Roughness, 0.0F},
			{"roughness above", [] (M & m) { m.setRoughness(7.0F); }, M::Roughness, 1.0F},
			{"IOR below", [] (M & m) { m.setIOR(0.5F); }, M::RefractionIOR, 1.0F},
			{"IOR above", [] (M & m) { m.setIOR(4.0F); }, M::RefractionIOR, 3.0F},
			{"anisotropy", [] (M & m) { m.setAnisotropy(-2.0F); }, M::Anisotropy, -1.0F},
			{"attenuation distance", [] (M & m) { m.setAttenuationDistance(0.0F); }, M::AttenuationDistance, 0.0001F},
			{"parallax below", [] (M & m) { m.setParallaxIterations(-5); }, M::ParallaxParameters, 0.0F},
			{"parallax above", [] (M & m) { m.setParallaxIterations(1000); }, M::ParallaxParameters, 64.0F},
			{"parallax 100", [] (M & m) { m.setParallaxIterations(100); }, M::ParallaxParameters, 64.0F},
			{"handover start", [] (M & m) { m.setParallaxHandover(10.0F, 4.0F); }, M::ParallaxHandover, 10.0F},
			{"handover end", [] (M & m) { m.setParallaxHandover(10.0F, 4.0F); }, M::ParallaxHandover + 1, 10.0F},
			{"emission amount", [] (M & m) { m.setAutoIlluminationAmount(-1.0F); }, M::AutoIlluminationAmount, 0.0F},
			{"light face", [] (M & m) { m.setLightFace(true); }, M::LightFaceParameters, 1.0F},
			{"AO response", [] (M & m) { m.setAOResponse(2.0F); }, M::AOResponseParameters, 1.0F},
			{"normal scale unclamped", [] (M & m) { m.setNormalScale(-4.0F); }, M::NormalScale, -4.0F},
		};

		for ( const auto & testCase : cases )
		{
			// A new material for each case, so that the value left by one setter cannot satisfy or
			// spoil the next case.
			M material{Tests::FakeServiceProvider::instance(), "Clamped"};

			testCase.set(material);

			// The bounds depend on the property: roughness -3 gives 0 and 7 gives 1, while a
			// handover from 10 to 4 stores 10 twice, the end being raised to the start. The normal
			// scale keeps its -4, as a negative scale is allowed.
			EXPECT_FLOAT_EQ(material.property(testCase.index), testCase.expected) << testCase.label;
			EXPECT_EQ(material.dirtyRegions(), 0U) << testCase.label << ": nothing to upload before creation";
		}
	}

	TEST(StandardMaterialDataTest, ComponentsAreNeverReplacedAndLayersStayExclusive)
	{
		StandardResource material{Tests::FakeServiceProvider::instance(), "Layers"};

		/* The default description: albedo, roughness 0.5, metalness 0, and nothing to wait for. */
		ASSERT_TRUE(material.load());
		EXPECT_TRUE(material.isComponentPresent(ComponentType::Albedo));
		EXPECT_FLOAT_EQ(material.property(StandardResource::Roughness), 0.5F);
		EXPECT_FLOAT_EQ(material.property(StandardResource::Metalness), 0.0F);
		EXPECT_EQ(material.pendingDependencyCount(), 0U);

		// The description already has a roughness, so the call returns false and the stored 0.5
		// must survive the refused 0.3. Changing the value is the business of setRoughness().
		EXPECT_FALSE(material.setRoughnessComponent(0.3F));
		EXPECT_FLOAT_EQ(material.property(StandardResource::Roughness), 0.5F);
		EXPECT_EQ(material.component(ComponentType::Roughness)->variableName(), "ubMaterial.roughness");

		/* The alpha test turns blending off; the stored mode stays, but is no longer reported. */
		material.enableBlending(BlendingMode::Add);
		EXPECT_EQ(material.blendingMode(), BlendingMode::Add);
		// Succeeds on a blended material and clears its blending flag. From then on blendingMode()
		// answers None, because it depends on the flag and not on the stored mode alone.
		EXPECT_TRUE(material.enableAlphaTest(0.5F));
		EXPECT_FALSE(material.isFlagEnabled(BlendingEnabled));
		EXPECT_TRUE(material.isFlagEnabled(AlphaTestEnabled));
		EXPECT_EQ(material.blendingMode(), BlendingMode::None);

		/* The hashed test keeps an alpha test's threshold; on a blended material it replaces the blending. */
		material.setAlphaThresholdToDiscard(0.7F);
		EXPECT_TRUE(material.enableHashedAlphaTest());
		EXPECT_TRUE(material.isFlagEnabled(HashedAlphaTest));
		EXPECT_FLOAT_EQ(material.property(StandardResource::AlphaThreshold), 0.7F);

		StandardResource veil{Tests::FakeServiceProvider::instance(), "Veil"};
		ASSERT_TRUE(veil.setOpacityComponent(0.5F));
		// Giving an opacity component turns blending on by itself; the test makes no call to
		// enableBlending() here.
		EXPECT_TRUE(veil.isFlagEnabled(BlendingEnabled));
		EXPECT_TRUE(veil.enableHashedAlphaTest());
		EXPECT_FALSE(veil.isFlagEnabled(BlendingEnabled));
		// No alpha test came first on this material, and the threshold is 0.5, the same as the
		// neutral one. On the other material the 0.7 set beforehand was kept.
		EXPECT_FLOAT_EQ(veil.property(StandardResource::AlphaThreshold), 0.5F);

		const StandardResource::Color attenuation{1.0F, 0.5F, 0.5F, 1.0F};
		EXPECT_TRUE(material.setTransmissionComponent(0.5F, attenuation, 1.0F, 1.0F));
		EXPECT_TRUE(material.useEnvironmentCubemap());
		// A second transmission call is accepted, unlike the second roughness call. It moves the
		// light source from the environment cubemap to the grab pass, and the two must never be
		// requested together.
		EXPECT_TRUE(material.setTransmissionComponentFromGrabPass(0.5F, attenuation, 1.0F, 1.0F));
		EXPECT_FALSE(material.useEnvironmentCubemap());
		EXPECT_TRUE(material.requiresGrabPass());
		EXPECT_TRUE(material.isComplex());
	}

	TEST(StandardMaterialDataTest, UVTablesShareSlotsAndLeaveTheSurplusUntransformed)
	{
		using Source = StandardResource::UVWSource;
		using V3 = Base::Math::Vector< 3, float >;

		/* Five distinct transforms, one repeated; the map on set 1 takes slot 2. */
		const std::vector< Source > sources{
			{ComponentType::Albedo, {2.0F, 2.0F, 1.0F}, {}, 0.0F, 0, false},
			{ComponentType::Opacity, {2.0F, 2.0F, 1.0F}, {}, 0.0F, 0, false},
			{ComponentType::Normal, {1.0F, 1.0F, 1.0F}, {0.5F, 0.0F, 0.0F}, 0.0F, 1, false},
			{ComponentType::Roughness, {1.0F, 1.0F, 1.0F}, {}, 0.5F, 0, false},
			{ComponentType::Metalness, {3.0F, 1.0F, 1.0F}, {}, 0.0F, 0, false},
			{ComponentType::AmbientOcclusion, {4.0F, 1.0F, 1.0F}, {}, 0.0F, 0, false},
			{ComponentType::ClearCoat, {}, {}, 0.0F, 0, false},
			{ComponentType::Sheen, {}, {}, 0.0F, 1, true},
		};

		// Slot 0 holds the identity, which leaves three slots for other transforms. Albedo takes
		// slot 1 and opacity shares it, normal takes 2 and roughness 3; metalness and ambient
		// occlusion find none left and fall back to slot 0.
		const auto plan = StandardResource::planUVWTransforms(sources);
		const auto index = [&plan] (ComponentType type) { return plan.index[static_cast< size_t >(type)]; };

		EXPECT_FLOAT_EQ(index(ComponentType::Albedo), 1.0F);
		EXPECT_FLOAT_EQ(index(ComponentType::Opacity), 1.0F) << "equal transforms share a slot";
		// The index carries the UV set as well as the slot: 8 for set 1 plus slot 2 makes 10,
		// where the maps on set 0 hold the bare slot number.
		EXPECT_FLOAT_EQ(index(ComponentType::Normal), 10.0F) << "set 1 in slot 2";
		EXPECT_FLOAT_EQ(index(ComponentType::Roughness), 3.0F);
		EXPECT_FLOAT_EQ(index(ComponentType::Metalness), 0.0F) << "the fourth distinct transform is sampled untransformed";
		EXPECT_FLOAT_EQ(index(ComponentType::AmbientOcclusion), 0.0F);
		EXPECT_FLOAT_EQ(index(ComponentType::ClearCoat), 0.0F);
		EXPECT_FLOAT_EQ(index(ComponentType::Sheen), 0.0F) << "a volumetric map takes no set";
		EXPECT_TRUE(plan.surplusTransforms);
		// True because of the normal map alone; the sheen also names set 1, but it is volumetric
		// and gets index 0.
		EXPECT_TRUE(plan.secondarySetUsed);
		EXPECT_FALSE(plan.invalidSet.has_value());

		// Each slot takes four floats, the scale in U and V and then the offset in U and V, so
		// slot n starts at 4n. Slot 2 starts at 8 and holds the scale 1, 1 and the normal map's
		// offset 0.5, 0.
		EXPECT_EQ((std::array< float, 4 >{plan.transform[0], plan.transform[1], plan.transform[2], plan.transform[3]}), (std::array< float, 4 >{1.0F, 1.0F, 0.0F, 0.0F}));
		EXPECT_EQ((std::array< float, 4 >{plan.transform[4], plan.transform[5], plan.transform[6], plan.transform[7]}), (std::array< float, 4 >{2.0F, 2.0F, 0.0F, 0.0F}));
		EXPECT_EQ((std::array< float, 4 >{plan.transform[8], plan.transform[9], plan.transform[10], plan.transform[11]}), (std::array< float, 4 >{1.0F, 1.0F, 0.5F, 0.0F}));
		// Slot 3 starts at float 12 of the rotation table, which stores the cosine and the sine,
		// so the shader does not have to compute them from the angle.
		EXPECT_FLOAT_EQ(plan.rotation[12], std::cos(0.5F));
		EXPECT_FLOAT_EQ(plan.rotation[13], std::sin(0.5F));

		// Set 5 is refused: the plan reports its number and samples the map with index 0. A single
		// identity transform also leaves nothing in surplus.
		const auto invalid = StandardResource::planUVWTransforms({Source{ComponentType::Albedo, V3{1.0F, 1.0F, 1.0F}, V3{}, 0.0F, 5, false}});
		EXPECT_EQ(invalid.invalidSet, 5U);
		EXPECT_FLOAT_EQ(invalid.index[static_cast< size_t >(ComponentType::Albedo)], 0.0F);
		EXPECT_FALSE(invalid.surplusTransforms);
	}

	TEST(StandardMaterialDataTest, TheRayTracingRecordCarriesTheLayersTheMaterialUses)
	{
		using Record = GPURTMaterialData;

		{
			StandardResource plain{Tests::FakeServiceProvider::instance(), "Plain"};
			ASSERT_TRUE(plain.setAlbedoComponent({0.25F, 0.5F, 0.75F, 1.0F}));
			// The record can be exported from a material that was never created, since it is
			// filled from the property block and the flags.
			Record record;
			plain.exportRTMaterialData(record);

			EXPECT_EQ(record.baseColor, (std::array< float, 4 >{0.25F, 0.5F, 0.75F, 1.0F}));
			// The neutral emission colour has an alpha of 1, yet a material without emission
			// exports four zeros.
			EXPECT_EQ(record.emissionColor, (std::array< float, 4 >{0.0F, 0.0F, 0.0F, 0.0F})) << "no emission";
			EXPECT_FLOAT_EQ(record.emissionStrength, 1.0F);
			EXPECT_EQ(record.flags, 0U);
		}

		{
			/* Blended through the grab pass: blended, but not alpha-tested. */
			StandardResource glass{Tests::FakeServiceProvider::instance(), "Glass"};
			ASSERT_TRUE(glass.setTransmissionComponentFromGrabPass(1.0F, StandardResource::DefaultAttenuationColor, 1.0F, 1.0F));
			glass.enableBlending(BlendingMode::Normal);
			Record record;
			glass.exportRTMaterialData(record);

			// Only the two bits in question are masked out, so other layers may set theirs without
			// breaking the test. A grab-pass material must not count as alpha-tested merely
			// because it is blended.
			EXPECT_EQ(record.flags & (Record::IsBlended | Record::IsAlphaTest), uint32_t{Record::IsBlended});
		}

		StandardResource lamp{Tests::FakeServiceProvider::instance(), "Lamp"};
		ASSERT_TRUE(lamp.setAutoIlluminationComponent({1.0F, 0.5F, 0.0F, 1.0F}, 4.0F));
		ASSERT_TRUE(lamp.setClearCoatComponent(0.5F, 0.25F));
		ASSERT_TRUE(lamp.enableAlphaTest(0.3F));
		lamp.setLightFace(true);
		Record record;
		lamp.exportRTMaterialData(record);

		// The whole word is compared this time, so any further bit would fail as well as an absent
		// one.
		EXPECT_EQ(record.flags, uint32_t{Record::IsEmissive | Record::HasClearCoat | Record::IsAlphaTest | Record::IsLightFace});
		// The amount given with the emission colour is exported separately and is not multiplied
		// into the colour.
		EXPECT_FLOAT_EQ(record.emissionStrength, 4.0F);
		EXPECT_EQ(record.emissionColor, (std::array< float, 4 >{1.0F, 0.5F, 0.0F, 1.0F}));
		EXPECT_FLOAT_EQ(record.clearCoatRoughness, 0.25F);
		EXPECT_FLOAT_EQ(record.alphaCutoff, 0.3F);
	}

	TEST_F(StandardMaterialGPUTest, EveryRegionHoldsTheBlockAfterCreation)
	{
		const auto material = this->makeMaterial("Plain");
		// Set before creation and different from the neutral 0.5, so a region that only held
		// neutral values would fail below.
		material->setRoughness(0.25F);
		ASSERT_TRUE(create(*material));

		EXPECT_EQ(material->getSharedUniformBufferIdentifier(), "MaterialStandardResourceSimple");
		ASSERT_NE(material->sharedUniformBuffer(), nullptr);
		const auto regions = material->sharedUniformBuffer()->frameRegionCount();
		// One copy of the block per frame in flight lets the CPU write the region of one frame
		// while the GPU may still read those of the others.
		ASSERT_EQ(regions, this->renderer().framesInFlight());
		// Elements follow each other at this stride, so it must hold the 592 bytes of the block
		// and stay a multiple of 16, the size of a vec4. The device may ask for a larger step.
		EXPECT_EQ(material->UBOAlignment() % 16, 0U);
		EXPECT_GE(material->UBOAlignment(), 592U);

		for ( uint32_t region = 0; region < regions; ++region )
		{
			// Creation fills every region, not just that of the current frame. Without it the
			// first frames to use the others would draw with unwritten values.
			EXPECT_EQ(readRegion(*material, region), material->propertiesSnapshot()) << region;
			EXPECT_NE(material->descriptorSet(region), nullptr) << region;
		}

		// An index beyond the regions gives a null pointer instead of reading past the end.
		EXPECT_EQ(material->descriptorSet(5), nullptr);
		ASSERT_NE(material->descriptorSetLayout(), nullptr);
		EXPECT_EQ(material->descriptorSetLayout()->bindings().size(), 1U) << "the uniform buffer only";
		EXPECT_EQ(material->frameIndexAt(12345), 0U);

		/* Once created, the description is fixed: the programs and blend states were built from its flag word. The
		 * threshold, a value, still changes. */
		Tests::TraceCapture traces;
		// Taken before the refused calls, to show afterwards that none of them touched a flag on
		// its way to returning false.
		const auto flags = material->flags();
		EXPECT_FALSE(material->setAlbedoComponent({1.0F, 0.0F, 0.0F, 1.0F}));
		EXPECT_FALSE(material->enableAlphaTest(0.3F));
		EXPECT_FALSE(material->enableHashedAlphaTest());
		EXPECT_FALSE(material->enableDepthBasedOpacity(true));
		EXPECT_EQ(material->flags(), flags);
		material->setAlphaThresholdToDiscard(0.3F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlphaThreshold), 0.3F);
		// Each refusal has to be reported exactly once and has to name the material. The traces
		// are captured from before the first refused call.
		EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, "The resource 'Plain' is created ! Unable to enable the hashed alpha test."), 1U);
		EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, "The resource 'Plain' is created ! Unable to change the depth-based opacity."), 1U);
		EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, "The resource 'Plain' is created ! Unable to create or change the albedo component."), 1U);
		EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, "The resource 'Plain' is created ! Unable to enable the alpha test."), 1U);
	}

	TEST_F(StandardMaterialGPUTest, EachFrameRewritesOnlyItsOwnRegion)
	{
		auto & renderer = this->renderer();
		const auto material = this->makeMaterial("Changing");
		ASSERT_TRUE(create(*material));
		const auto regions = material->sharedUniformBuffer()->frameRegionCount();
		// The masks below are written for three regions, so another count has to stop the test
		// here.
		ASSERT_EQ(regions, 3U);
		const auto before = material->propertiesSnapshot();
		// Entry 0 counts the materials waiting for an upload. Creation may already have added to
		// it, so the test compares against this value and not against zero.
		const auto queued = renderer.pendingVideoMemoryUpdates()[0];

		material->setRoughness(0.9F);
		material->setMetalness(0.6F);
		// One bit per region: both setters mark all three, since every region still holds the old
		// block.
		EXPECT_EQ(material->dirtyRegions(), 0b111U);
		EXPECT_EQ(renderer.pendingVideoMemoryUpdates()[0], queued + 1) << "two setters, one request";

		for ( uint32_t frame = 0; frame < regions; ++frame )
		{
			// Writes the region of the given frame and clears its bit, leaving the other regions
			// to their own frames.
			EXPECT_TRUE(material->updateVideoMemory(frame));

			for ( uint32_t region = 0; region < regions; ++region )
			{
				const auto block = readRegion(*material, region);
				// After frame 1, regions 0 and 1 hold the new 0.9 and region 2 still holds the old
				// value. A write to all regions at once would fail at frame 0.
				EXPECT_FLOAT_EQ(block[StandardResource::Roughness], region <= frame ? 0.9F : before[StandardResource::Roughness]) << frame << " " << region;
				EXPECT_FLOAT_EQ(block[StandardResource::Metalness], region <= frame ? 0.6F : before[StandardResource::Metalness]) << frame << " " << region;
			}
		}

		// After the third frame no bit is left, and the material asks for no further upload until
		// a setter runs.
		EXPECT_EQ(material->dirtyRegions(), 0U);
		/* Frames beyond the mask upload nothing and succeed. */
		EXPECT_TRUE(material->updateVideoMemory(32));
	}

	/* Two materials of one buffer through one batch per frame: each frame's region gets both new blocks while the
	 * others keep the old ones, each material stays queued (no second request) until its last region is written, and
	 * then the next change asks again. */
	TEST_F(StandardMaterialGPUTest, TheBatchedFlushWritesEachFrameRegionAndKeepsTheMaterialsQueuedUntilTheLast)
	{
		auto & renderer = this->renderer();
		const auto first = this->makeMaterial("First");
		const auto second = this->makeMaterial("Second");
		ASSERT_TRUE(create(*first));
		ASSERT_TRUE(create(*second));
		// Both materials must be elements of the same buffer, otherwise the check that one block
		// does not spill into the other would prove nothing.
		ASSERT_EQ(first->sharedUniformBuffer(), second->sharedUniformBuffer());
		const auto regions = first->sharedUniformBuffer()->frameRegionCount();
		ASSERT_EQ(regions, 3U);
		const auto before = first->propertiesSnapshot();

		first->setRoughness(0.9F);
		second->setMetalness(0.6F);
		// Read after both setters, so it already counts both requests. The test drives the batch
		// itself and never flushes the renderer's own list, so these entries remain in the count
		// to the end.
		const auto queued = renderer.pendingVideoMemoryUpdates()[0];

		SharedUniformWriteBatch batch;

		for ( uint32_t frame = 0; frame < regions; ++frame )
		{
			// begin() selects the region, the materials then add their blocks, and submit() ends
			// the batch. The regions are read back only after it.
			batch.begin(frame);

			for ( const auto & material : {first, second} )
			{
				const auto upload = material->updateVideoMemoryInBatch(batch);
				EXPECT_TRUE(upload.written) << material->name() << " " << frame;
				EXPECT_TRUE(upload.inBatch) << material->name() << " " << frame;
				// True for frames 0 and 1, which leave at least one region to write, and false for
				// frame 2. The caller uses it to decide whether the material keeps its place in
				// the queue.
				EXPECT_EQ(upload.staysQueued, frame + 1 < regions) << material->name() << " " << frame;
			}

			EXPECT_TRUE(batch.submit());

			for ( uint32_t region = 0; region < regions; ++region )
			{
				const auto written = region <= frame;
				EXPECT_FLOAT_EQ(readRegion(*first, region)[StandardResource::Roughness], written ? 0.9F : before[StandardResource::Roughness]) << frame << " " << region;
				EXPECT_FLOAT_EQ(readRegion(*second, region)[StandardResource::Metalness], written ? 0.6F : before[StandardResource::Metalness]) << frame << " " << region;
				// Only the metalness of the second material changed, so its roughness must keep
				// the old value in every region.
				EXPECT_FLOAT_EQ(readRegion(*second, region)[StandardResource::Roughness], before[StandardResource::Roughness]) << "the neighbour's block does not leak";
			}
		}

		EXPECT_EQ(first->dirtyRegions(), 0U);
		EXPECT_EQ(second->dirtyRegions(), 0U);

		// The material stopped counting as queued when its last region was written. If that state
		// were not reset, this change would raise no request and would never reach the GPU.
		first->setRoughness(0.1F);
		EXPECT_EQ(renderer.pendingVideoMemoryUpdates()[0], queued + 1) << "served, the next change asks again";
	}

	/* The renderer's flush serves the material's region of the current frame and keeps it queued for the other
	 * regions, without a new request. */
	TEST_F(StandardMaterialGPUTest, TheRenderersFlushKeepsAMaterialQueuedForItsOtherRegions)
	{
		auto & renderer = this->renderer();
		const auto material = this->makeMaterial("Kept");
		ASSERT_TRUE(create(*material));
		// Clears the requests that creation leaves behind, so the counts below can be compared
		// with plain numbers.
		renderer.flushMaterialVideoMemoryUpdates();
		ASSERT_EQ(renderer.pendingVideoMemoryUpdates()[0], 0U);

		material->setRoughness(0.7F);
		ASSERT_EQ(renderer.pendingVideoMemoryUpdates()[0], 1U);

		// Read before the flush to know which region it serves. The frame index does not move
		// during this test, so the second flush writes the same region again.
		const auto frame = renderer.currentFrameIndex();
		renderer.flushMaterialVideoMemoryUpdates();

		EXPECT_FLOAT_EQ(readRegion(*material, frame)[StandardResource::Roughness], 0.7F);
		// With frame 1, for example, 0b111 loses its middle bit and 0b101 remains.
		EXPECT_EQ(material->dirtyRegions(), 0b111U & ~(1U << frame));
		EXPECT_EQ(renderer.pendingVideoMemoryUpdates()[0], 1U) << "still queued for the other regions";

		/* A change meanwhile adds no second entry; the same frame again keeps it queued. */
		material->setRoughness(0.8F);
		EXPECT_EQ(renderer.pendingVideoMemoryUpdates()[0], 1U);
		renderer.flushMaterialVideoMemoryUpdates();
		// The second setter marked this region dirty again, so the flush rewrites it although the
		// frame has not changed.
		EXPECT_FLOAT_EQ(readRegion(*material, frame)[StandardResource::Roughness], 0.8F);
		EXPECT_EQ(renderer.pendingVideoMemoryUpdates()[0], 1U);
	}

	TEST_F(StandardMaterialGPUTest, SettersOnOtherThreadsDuringFlushesLeaveNoRegionStale)
	{
		const auto material = this->makeMaterial("Busy");
		ASSERT_TRUE(create(*material));
		// Needed here to turn the frames over the regions by hand, without rendering.
		const auto regions = material->sharedUniformBuffer()->frameRegionCount();

		// Both threads write both properties of the same material. The roughness runs through 0 to
		// 0.99 and the metalness is 0 or 1, so no value is altered by clamping and no run can
		// predict which writer comes last.
		SetterThreads setters{2000, [&material] (int writer, int step) {
			material->setRoughness(static_cast< float >(step % 100) / 100.0F);
			material->setMetalness(static_cast< float >(writer));
		}};

		/* The rendering thread's side: a frame after another while the writers run. */
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};
		uint32_t frame = 0;
		uint32_t frames = 0;

		while ( std::chrono::steady_clock::now() < deadline && !setters.finished() )
		{
			// The result is discarded on purpose: while the writers run, only the state after the
			// join can be predicted.
			static_cast< void >(material->updateVideoMemory(frame));
			frame = (frame + 1) % regions;
			++frames;
			// Comes after the first update, so at least one frame has run before the writers
			// begin; later turns repeat it without effect.
			setters.start();
		}

		// From here on no setter can mark a region dirty. Comparing earlier would race with the
		// writers.
		setters.join();

		/* Whatever the interleaving, one frame per region then writes the last values everywhere. */
		for ( uint32_t region = 0; region < regions; ++region )
		{
			static_cast< void >(material->updateVideoMemory(region));
		}

		EXPECT_EQ(material->dirtyRegions(), 0U);
		// Guards against a run in which the loop was never entered and nothing was put to the
		// test.
		EXPECT_GT(frames, 0U);

		for ( uint32_t region = 0; region < regions; ++region )
		{
			// A region whose dirty bit was lost between a setter and an update would still hold an
			// older block and fail here.
			EXPECT_EQ(readRegion(*material, region), material->propertiesSnapshot()) << region;
		}
	}

	/* The renderer's flush reads the block without the setters' lock while two threads replace one colour, each with
	 * its own values: every block flushed holds one setter's colour whole, never channels of two, and the last flushes
	 * leave the last values in every region. */
	TEST_F(StandardMaterialGPUTest, TheFlushWritesWholeBlocksWhileSettersRunOnTwoThreads)
	{
		auto & renderer = this->renderer();
		const auto material = this->makeMaterial("Contended");
		/* The first version, whole as the writers' ones are (the neutral colour is opaque black). */
		material->setAutoIlluminationColor({0.0F, 0.0F, 0.0F, 0.0F});
		ASSERT_TRUE(create(*material));
		// Serves the requests from creation before the loop, so the region read there starts from
		// a known version.
		renderer.flushMaterialVideoMemoryUpdates();
		const auto regions = material->sharedUniformBuffer()->frameRegionCount();
		// The frame index stays the same for the whole test, so the flushes in the loop keep
		// writing this one region, which is the one read back.
		const auto frame = renderer.currentFrameIndex();

		/* Exact floats, the two writers' sets apart: writer 0 in [1/8192, 0.49], writer 1 in [0.5, 0.99]. */
		SetterThreads setters{4000, [&material] (int writer, int step) {
			// All four channels get the same value, so a colour made of two versions shows as
			// unequal channels. Writer 1 at step 4000 gives 0.5 + 4000/8192, about 0.988, and
			// dividing by a power of two keeps the floats exact.
			const float value = 0.5F * static_cast< float >(writer) + static_cast< float >(step) / 8192.0F;
			material->setAutoIlluminationColor({value, value, value, value});
		}};

		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};
		uint32_t blocks = 0;
		uint32_t mixed = 0;

		while ( std::chrono::steady_clock::now() < deadline && !setters.finished() )
		{
			renderer.flushMaterialVideoMemoryUpdates();
			setters.start();

			// The block is kept in a local variable because the pointer on the next line refers
			// into its storage.
			const auto block = readRegion(*material, frame);
			const auto * color = block.data() + StandardResource::AutoIlluminationColor;

			// An exact comparison is right here: the channels were written from one float and only
			// copied since.
			if ( !(color[0] == color[1] && color[1] == color[2] && color[2] == color[3]) )
			{
				// Prints the first three mixed colours and counts the rest, so a failing run does
				// not flood the log with thousands of lines.
				if ( ++mixed <= 3 )
				{
					ADD_FAILURE() << "a mixed colour: " << color[0] << " " << color[1] << " " << color[2] << " " << color[3];
				}
			}

			++blocks;
		}

		setters.join();

		EXPECT_EQ(mixed, 0U) << "of " << blocks << " blocks";
		EXPECT_GT(blocks, 0U);

		/* One flush per region then writes the last values everywhere. */
		SharedUniformWriteBatch batch;

		for ( uint32_t region = 0; region < regions; ++region )
		{
			// Here the batch chooses the region, unlike the renderer's flush, which serves that of
			// the current frame. This is how the test reaches every region without rendering
			// frames.
			batch.begin(region);
			static_cast< void >(material->updateVideoMemoryInBatch(batch));
			ASSERT_TRUE(batch.submit());
		}

		EXPECT_EQ(material->dirtyRegions(), 0U);

		for ( uint32_t region = 0; region < regions; ++region )
		{
			// Equality with the snapshot also shows that the regions agree with each other,
			// whichever writer came last.
			EXPECT_EQ(readRegion(*material, region), material->propertiesSnapshot()) << region;
		}
	}

	TEST_F(StandardMaterialGPUTest, TheThirtySeventhMaterialOpensTheSecondBank)
	{
		// Keeps all the materials alive together, so that 37 elements of the shared buffer are in
		// use at once.
		std::vector< std::shared_ptr< StandardResource > > materials;

		for ( int index = 0; index < 37; ++index )
		{
			materials.push_back(this->makeMaterial("Bank" + std::to_string(index)));
			ASSERT_TRUE(create(*materials.back())) << index;
		}

		const auto & buffer = *materials.front()->sharedUniformBuffer();
		// The numbers 35, 36 and 37 in this test rest on this capacity, which depends on the
		// alignment and the region count. If it changes, the test has to stop here and not fail
		// further down for an unclear reason.
		ASSERT_EQ(buffer.elementsPerBank(), 36U);
		EXPECT_EQ(materials[35]->UBOOffset(), 35U * materials[35]->UBOAlignment());
		// The index goes on counting across the banks while the offset restarts: element 36 is the
		// first one of the second bank, so its offset is 0, where element 35 sits at 35 strides in
		// the first.
		EXPECT_EQ(materials[36]->UBOIndex(), 36U);
		EXPECT_EQ(materials[36]->UBOOffset(), 0U);
		EXPECT_EQ(buffer.bankCount(), 2U);
		// Asked by element index, the buffer has to give different objects for the two banks. A
		// descriptor set written with the wrong one would read another material's block.
		EXPECT_NE(buffer.uniformBufferObject(36), buffer.uniformBufferObject(0));
		// Reads the last region of the new bank, to show that the upload at creation fills the
		// regions of later banks too.
		EXPECT_EQ(readRegion(*materials[36], 2), materials[36]->propertiesSnapshot());
	}

	TEST_F(StandardMaterialGPUTest, MoreTexturesThanALayoutBindsFailThatMaterialOnly)
	{
		const auto material = this->makeMaterial("Crowded");
		// Raised by hand, because the components below are added directly and not through the
		// setters of the material.
		material->enableFlag(TextureEnabled);

		/* Sixteen distinct textures on sixteen channels, none of them needing the GPU before the count is checked. */
		for ( int32_t value = static_cast< int32_t >(ComponentType::AutoIlluminationColor); value <= static_cast< int32_t >(ComponentType::SheenRoughness) && material->distinctTextureCount() < 16; ++value )
		{
			// A new texture object each time, so each component counts as a distinct texture;
			// repeating one object would leave the count at 1.
			ASSERT_TRUE(material->addComponent(static_cast< ComponentType >(value), std::make_unique< Component::Texture >("uSampler", "SurfaceValue", std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr))));
		}

		// Confirms that the loop ended because it had sixteen textures and not because it ran out
		// of component types.
		ASSERT_EQ(material->distinctTextureCount(), 16U);

		Tests::TraceCapture traces;
		// Sixteen is one more than a layout can bind. The creation has to fail with an error that
		// names the material, and the created flag has to stay off so that nothing draws with it.
		EXPECT_FALSE(create(*material));
		EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, "The PBR material resource 'Crowded' samples 16 distinct textures, beyond the 15 a descriptor set layout binds !"), 1U);
		EXPECT_FALSE(material->isFlagEnabled(IsCreated));

		/* The next material of the program is made as usual. */
		const auto next = this->makeMaterial("Next");
		// The refusal must not leave shared state behind, such as a half-registered layout or a
		// buffer element, that would stop later materials.
		EXPECT_TRUE(create(*next));
	}

	TEST_F(StandardMaterialGPUTest, AMaterialWithoutComponentIsRefused)
	{
		// Built without makeMaterial(), which would give it an albedo and so the component this
		// test needs it to lack.
		const auto material = std::make_shared< StandardResource >(m_harness.resources(), "Empty");
		Tests::TraceCapture traces;

		EXPECT_FALSE(create(*material));
		EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, "The PBR material resource 'Empty' has no component !"), 1U);
		// The failure is reported twice under two tags: the standard material gives the reason,
		// and the common material interface reports that the loading failed.
		EXPECT_EQ(traces.count(Severity::Error, Interface::TracerTag, "Unable to load the material resource 'Empty' into the GPU!"), 1U);
	}
}
