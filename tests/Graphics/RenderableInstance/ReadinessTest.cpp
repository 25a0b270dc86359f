/*
 * Checks when an instance counts as ready to render or to cast shadows into a target, and what
 * makes it lose that state. Calls to getReadyForRender or getReadyForShadowCasting put programs in
 * the cache of the renderable and record the target in the instance; isReadyToRender and
 * isReadyToCastShadows then answer from that state. The instance also keeps a bounded memo of
 * resolved programs, which must follow the cache when it is cleared. The tests share the fixture's
 * renderer, main target and captured traces, and compare the counts of records, programs and
 * messages after each step.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "InstanceTesting.hpp"
#include "Tessaline/Program.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Tests::InstanceTesting::Matrix4;
		using Tests::InstanceTesting::TargetSize;
		using Tests::InstanceTesting::Vector3;
		using Tests::InstanceTesting::errorCount;

		constexpr std::array< float, 4 > Red{1.0F, 0.0F, 0.0F, 1.0F};
		constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};
		constexpr std::array< float, 4 > Blue{0.0F, 0.0F, 1.0F, 1.0F};

		// The main target, the trace capture and the helpers for meshes and materials come from
		// the base fixture; this class adds a second kind of target and the keys to look programs
		// up with.
		class InstanceReadiness : public Tests::InstanceTesting::Fixture
		{
			protected:

				[[nodiscard]]
				std::shared_ptr< Graphics::RenderTarget::Texture2D >
				otherTarget (const std::string & name)
				{
					auto target = std::make_shared< Graphics::RenderTarget::Texture2D >(name, TargetSize, TargetSize, 4, 100.0F, false);
					// EXPECT is used because the function returns a value, so a failed creation is
					// reported and the target is still returned.
					EXPECT_TRUE(target->createRenderTarget(this->renderer()));

					return target;
				}

				/** @brief The key of the simple-pass program of layer 0 for a target. */
				[[nodiscard]]
				static Renderable::ProgramCacheKey
				simpleKey (const Abstract & instance, const RenderTarget::Abstract & target, uint32_t layer = 0)
				{
					// The key holds the render pass handle of the target, so it has to be built
					// again once the target has been recreated. Changing only the layer gives as
					// many distinct keys as a test needs.
					return instance.buildProgramCacheKey(Renderable::ProgramType::Rendering, RenderPassType::SimplePass, Abstract::mainRenderPassHandle(target), layer, false);
				}

				const Tessaline::Generator::SceneData m_noScene{};
		};
	}

	// A true result means that nothing failed, not that the instance is ready; the two answers are
	// checked side by side.
	TEST_F(InstanceReadiness, ARenderableNotLoadedYetIsWaitedForWithoutGenerating)
	{
		auto pending = std::make_shared< Renderable::MeshResource >(this->resources(), "Pending");
		// Opens the loading of the resource without ending it, which keeps it in the not-loaded
		// state for the whole test.
		ASSERT_TRUE(pending->initializeEnqueuing(false));
		const auto instance = std::make_shared< Unique >(pending, 0);

		EXPECT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_FALSE(instance->isReadyToRender(m_target));
		EXPECT_TRUE(instance->getReadyForShadowCasting(m_target, this->renderer()));
		EXPECT_FALSE(instance->isReadyToCastShadows(m_target));
		// No cached target shows that no program was generated for a renderable whose layers are
		// not known yet.
		EXPECT_EQ(pending->cachedTargetCount(), 0U);
		EXPECT_TRUE(instance->readyTargets().empty());
		EXPECT_FALSE(instance->isFlagEnabled(Abstract::BrokenState));

		/* No renderable at all is a broken instance, with its message. */
		const auto orphan = std::make_shared< Unique >(nullptr, 0);
		// Unlike a pending renderable, a missing one cannot arrive later, so the result is false
		// and the instance is marked broken.
		EXPECT_FALSE(orphan->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_TRUE(orphan->isFlagEnabled(Abstract::BrokenState));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "RenderableInstance", "The renderable instance has no renderable associated !"), 1U);

		/* The load ends (failed) so that the resource is not left waiting. */
		static_cast< void >(pending->setLoadSuccess(false));
	}

	// Follows the target records through adding, refreshing and the death of a target.
	TEST_F(InstanceReadiness, TwoTargetsEachGetTheirRecordAndTheSameTargetIsRefreshedInPlace)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);
		auto second = this->otherTarget("Second");

		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_TRUE(instance->isReadyToRender(m_target));
		// Readiness belongs to one target: preparing the main one says nothing about the other.
		EXPECT_FALSE(instance->isReadyToRender(second));

		ASSERT_TRUE(instance->getReadyForRender(m_noScene, second, SimplePass, this->renderer()));
		// The second preparation of the main target must replace its record, so the count stays at
		// 2 instead of reaching 3.
		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_EQ(instance->readyTargets().size(), 2U);
		EXPECT_TRUE(instance->isReadyToRender(m_target));
		EXPECT_TRUE(instance->isReadyToRender(second));
		EXPECT_EQ(cube->cachedTargetCount(), 2U);
		EXPECT_EQ(cube->cachedProgramCount(m_target), 1U);
		EXPECT_EQ(cube->cachedProgramCount(second), 1U);

		/* A destroyed target leaves no record behind, and a target made after it is not ready, whatever its address. */
		const std::weak_ptr< const RenderTarget::Abstract > gone = second;
		static_cast< void >(second->destroyRenderTarget());
		second.reset();
		// This holds only if neither the instance nor the program cache owns the target; a shared
		// pointer kept in either would keep it alive.
		ASSERT_TRUE(gone.expired());

		const auto third = this->otherTarget("Third");
		EXPECT_FALSE(instance->isReadyToRender(third));
		ASSERT_TRUE(instance->getReadyForRender(m_noScene, third, SimplePass, this->renderer()));
		// The two records are those of the main target and the third one. A count of 3 would mean
		// that the record of the destroyed target was kept.
		EXPECT_EQ(instance->readyTargets().size(), 2U);
		EXPECT_TRUE(instance->isReadyToRender(third));
	}

	// The overload taking a handle spares the caller a lookup, but it must give yes only for a
	// prepared target together with its own handle.
	TEST_F(InstanceReadiness, TheRenderPassHandleAtHandIsTheTargetsOwnOrTheAnswerIsNo)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);
		const auto second = this->otherTarget("Second");
		const uint64_t handle = Abstract::mainRenderPassHandle(*m_target);

		ASSERT_NE(handle, 0U);
		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));

		/* Asked with the target's own handle first, so that the memo holds it: another handle must still be refused. */
		EXPECT_TRUE(instance->isReadyToRender(m_target, handle));
		EXPECT_TRUE(instance->isReadyToRender(m_target));
		// Any value other than the target's handle will do here, since it is only compared.
		EXPECT_FALSE(instance->isReadyToRender(m_target, handle + 1));
		EXPECT_FALSE(instance->isReadyToRender(m_target, 0));
		// The handle is the right one for this target, but the target was never prepared, so a
		// matching handle is not enough.
		EXPECT_FALSE(instance->isReadyToRender(second, Abstract::mainRenderPassHandle(*second)));
		EXPECT_FALSE(instance->isReadyToRender(nullptr, handle));
		// Asked again after the refusals, to show that they did not disturb the remembered answer.
		EXPECT_TRUE(instance->isReadyToRender(m_target, handle));
	}

	// The cache is cleared through the renderable, without telling the instance, which has to
	// notice it by itself.
	TEST_F(InstanceReadiness, AClearedCacheMakesTheInstanceRegenerateAndTheMemoForgetsItsPrograms)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);

		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		const auto key = simpleKey(*instance, *m_target);
		// This first lookup is what fills the memo, hence the count of 1 on the next line.
		ASSERT_NE(instance->resolveProgram(m_target, key), nullptr);
		EXPECT_EQ(instance->resolvedProgramCount(), 1U);
		/* Asked before the clear, so that the instance remembers the answer: the clear must still be seen. */
		ASSERT_TRUE(instance->isReadyToRender(m_target));

		cube->clearProgramCache(m_target);
		// The target record still exists at this point, so readiness cannot rest on the record
		// alone.
		EXPECT_FALSE(instance->isReadyToRender(m_target));
		/* The memo holds the program of the generation before the clear: it must not hand it out any more. */
		EXPECT_EQ(instance->resolveProgram(m_target, key), nullptr);

		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_TRUE(instance->isReadyToRender(m_target));
		EXPECT_EQ(cube->cachedProgramCount(m_target), 1U);
		// The memo must give the same program object as the cache, which is the new one and not
		// the one resolved before the clear.
		EXPECT_EQ(instance->resolveProgram(m_target, key), cube->findCachedProgram(m_target, key));
		EXPECT_EQ(instance->readyTargets().size(), 1U);

		/* The memo is keyed by the whole key: another material flag word is another program. */
		auto other = key;
		// Exclusive or flips one bit, so the key differs from the original whatever the flags
		// were.
		other.materialFlags ^= 0x1;
		EXPECT_EQ(instance->resolveProgram(m_target, other), nullptr);
	}

	// Resizing destroys and recreates the resources of the same target object, so its identity
	// stays while its render pass may change.
	TEST_F(InstanceReadiness, TenResizesKeepOneTargetsProgramsAndTheLastOneDraws)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);

		for ( int resize = 0; resize < 10; ++resize )
		{
			SCOPED_TRACE(::testing::Message() << "resize " << resize);

			ASSERT_TRUE(m_target->destroyRenderTarget());
			ASSERT_TRUE(m_target->createRenderTarget(this->renderer()));
			this->look(Tests::InstanceTesting::Frame{Vector3{0.0F, 0.0F, CameraDistance}});

			ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
			ASSERT_TRUE(instance->isReadyToRender(m_target));
			// Each round has to replace the programs of the round before. If they piled up, the
			// tenth round would count 10 instead of 1.
			EXPECT_EQ(cube->cachedProgramCount(m_target), 1U);
			EXPECT_EQ(cube->cachedTargetCount(), 1U);
			EXPECT_EQ(instance->readyTargets().size(), 1U);
			// The memo may hold entries of earlier rounds, so only its upper bound is checked.
			EXPECT_LE(instance->resolvedProgramCount(), Abstract::ResolvedProgramCapacity);
		}

		// Counts alone would not show that the last programs fit the recreated target, so the
		// frame is drawn and compared with a mask computed on the CPU.
		const auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
			instance->render(this->simpleRequest(), commandBuffer);
		});
		const auto mask = Tests::Offscreen::coverage(Tests::InstanceTesting::project(Tests::InstanceTesting::cubeTriangles(0.5F), this->viewProjection()), TargetSize, TargetSize);
		EXPECT_TRUE(Tests::InstanceTesting::matchesMask(frame, mask, {1.0F, 0.0F, 0.0F, 1.0F}));
	}

	// Builds a mesh of three layers whose last material refuses, to check where generation stops
	// and what it reports.
	TEST_F(InstanceReadiness, AFailedGenerationBreaksTheInstanceWithOneErrorAndStopsAtOnce)
	{
		using Shape = Graphics::Geometry::Interface::Shape;
		Shape shape;
		Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{shape};

		// Each slab is 0.8 wide, from x - 0.4 to x + 0.4, so neighbours are 0.2 apart: the first
		// ends at -0.6 and the second starts at -0.4.
		for ( const float x : {-1.0F, 0.0F, 1.0F} )
		{
			ASSERT_TRUE(assembler.merge(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(Vector3{x + 0.4F, 0.5F, 0.5F}, Vector3{x - 0.4F, -0.5F, -0.5F}, {}), true));
		}

		auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "Slabs", Graphics::Geometry::EnableNormal);
		ASSERT_TRUE(geometry->load(shape));
		// The mesh is built on this geometry, so its loading has to end first.
		ASSERT_TRUE(waitFor(geometry));

		auto refusing = this->solid("Refusing", Blue);
		refusing->refuses = true;

		auto mesh = std::make_shared< Renderable::MultiLayerMeshResource >(this->resources(), "Slabs");
		// The order of the materials gives the layer numbers. The refusing one is third, so the
		// failure is reported for layer 2, after two layers that succeed.
		ASSERT_TRUE(mesh->load(geometry, std::vector< std::shared_ptr< Graphics::Material::Interface > >{this->solid("Red", Red), this->solid("Green", Green), refusing}));
		ASSERT_TRUE(waitFor(mesh));

		const auto instance = std::make_shared< Unique >(mesh, 0);
		// The simple pass comes first, so a failure in it leaves the ambient pass as the witness
		// that generation stopped.
		constexpr std::array< RenderPassType, 2 > Passes{RenderPassType::SimplePass, RenderPassType::AmbientPass};

		EXPECT_FALSE(instance->getReadyForRender(m_noScene, m_target, Passes, this->renderer()));
		EXPECT_TRUE(instance->isFlagEnabled(Abstract::BrokenState));
		EXPECT_FALSE(instance->isReadyToRender(m_target));

		const char * type = to_cstring(m_target->renderTargetType());
		// The text is compared whole, tabs and line breaks included. The target size is written
		// out, so a change of the fixture's size has to be made here too.
		const auto message = std::string{"Unable to generate the shader program !\n  Renderable  : Slabs\n  Material\t: Refusing\n  RenderTarget: "} + type + " (64x64)\n  RenderPass  : SimplePass\n  Layer\t   : 2";
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "RenderableInstance", message), 1U);
		// Counts the errors under this tag whatever their text, so a second message worded
		// differently would be seen as well.
		EXPECT_EQ(errorCount(m_traces, "RenderableInstance"), 1U);

		/* The two layers before it were generated; the ambient pass was never tried. */
		EXPECT_EQ(mesh->cachedProgramCount(m_target), 2U);
		const auto handle = Abstract::mainRenderPassHandle(*m_target);
		// Layer 0 is the one asked for because its material works: it would be in the cache if the
		// ambient pass had been started.
		EXPECT_EQ(mesh->findCachedProgram(m_target, instance->buildProgramCacheKey(Renderable::ProgramType::Rendering, RenderPassType::AmbientPass, handle, 0, false)), nullptr);
	}

	TEST_F(InstanceReadiness, TheMemoStaysBoundedAndStillAnswersPastItsCapacity)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);
		const auto program = std::make_shared< Tessaline::Program >("Memo", "460", "core");
		// Four keys more than the memo can hold, so at any time at least four of them have to be
		// answered from the cache.
		constexpr uint32_t Keys{Abstract::ResolvedProgramCapacity + 4};

		for ( uint32_t layer = 0; layer < Keys; ++layer )
		{
			// The programs are put in the cache directly, without generation. The layer is only a
			// number in the key here, so it may go past the layers the cube has.
			ASSERT_TRUE(cube->cacheProgram(m_target, simpleKey(*instance, *m_target, layer), program));
		}

		// The first round fills the memo and goes past its capacity; the second asks for every key
		// again, including those that no longer have or never had a place in it.
		for ( int round = 0; round < 2; ++round )
		{
			for ( uint32_t layer = 0; layer < Keys; ++layer )
			{
				EXPECT_EQ(instance->resolveProgram(m_target, simpleKey(*instance, *m_target, layer)), program) << "layer " << layer;
			}
		}

		// Equality shows both that the memo was filled and that it did not grow past its limit.
		EXPECT_EQ(instance->resolvedProgramCount(), Abstract::ResolvedProgramCapacity);
	}

	// Needs no fixture, since passUsesShadowMap is a static function of the pass type.
	TEST(RenderableInstanceSwitches, TheShadowMapPassesAreTheDocumentedSet)
	{
		const std::array< RenderPassType, 8 > withShadowMap{
			RenderPassType::DirectionalLightPassShadowMap, RenderPassType::DirectionalLightPassCSM, RenderPassType::DirectionalLightPassFull, RenderPassType::DirectionalLightPassFullCSM,
			RenderPassType::PointLightPassShadowMap, RenderPassType::PointLightPassFull, RenderPassType::SpotLightPassShadowMap, RenderPassType::SpotLightPassFull};

		// The loop takes None as the highest value of the enumeration and includes it. A new pass
		// type placed before None is tested without a change here, and fails if it uses a shadow
		// map but is not in the list above.
		for ( uint32_t number = 0; number <= static_cast< uint32_t >(RenderPassType::None); ++number )
		{
			const auto type = static_cast< RenderPassType >(number);
			const bool expected = std::ranges::find(withShadowMap, type) != withShadowMap.end();

			EXPECT_EQ(Abstract::passUsesShadowMap(type), expected) << to_cstring(type);
		}
	}
}

namespace Ovl::Graphics::RenderableInstance
{
	// A display that cannot be shown must not cost the instance its normal rendering, nor repeat
	// its warning.
	TEST_F(InstanceReadiness, TheTangentSpaceDisplayOfAGeometryWithoutTangentsIsRefusedOnceWithAWarning)
	{
		ASSERT_TRUE(this->renderer().isTBNSpaceRenderingAvailable()) << "lavapipe offers the geometry stage the tangent-space display needs";

		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		// The display is requested by a flag at construction, so the readiness for rendering below
		// tries it without a separate call.
		const auto instance = std::make_shared< Unique >(cube, Abstract::DisplayTBNSpace);
		EXPECT_TRUE(instance->geometryLacksTangentSpace());

		const std::string refusal{"The TBN space display of renderable 'Cube' is refused: its geometry has no tangent space in its vertex buffer. It is not retried until it is enabled again."};

		/* The readiness for rendering tries the display once, refuses it, and still readies the instance. */
		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_TRUE(instance->isReadyToRender(m_target));
		EXPECT_TRUE(instance->isTBNSpaceRefused());
		// The refusal is remembered: this direct request and the readiness call after it both meet
		// it, and the warning count stays at 1.
		EXPECT_FALSE(instance->getReadyForTBNSpace(m_target, this->renderer()));
		ASSERT_TRUE(instance->getReadyForRender(m_noScene, m_target, SimplePass, this->renderer()));
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "RenderableInstance", refusal), 1U);

		/* Switched on again, the display is tried (and refused) once more. */
		instance->allowTBNSpace();
		EXPECT_FALSE(instance->getReadyForTBNSpace(m_target, this->renderer()));
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "RenderableInstance", refusal), 2U);
		// The refusal is a warning and not an error, as the instance stays usable.
		EXPECT_EQ(errorCount(m_traces, "RenderableInstance"), 0U);
	}

	// Shadow programs live in the same cache as the scene programs, but their readiness is
	// recorded apart.
	TEST_F(InstanceReadiness, ShadowProgramsAreFoundAndTheTargetRecordedWhenEveryLayerHasOne)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);

		EXPECT_FALSE(instance->isReadyToCastShadows(m_target));
		ASSERT_TRUE(instance->getReadyForShadowCasting(m_target, this->renderer()));
		EXPECT_TRUE(instance->isReadyToCastShadows(m_target));

		/* A cleared cache: not ready until the programs are made again. */
		cube->clearProgramCache(m_target);
		// One clear removes the shadow programs too, so the recorded target alone must not make
		// the instance ready.
		EXPECT_FALSE(instance->isReadyToCastShadows(m_target));
		ASSERT_TRUE(instance->getReadyForShadowCasting(m_target, this->renderer()));
		EXPECT_TRUE(instance->isReadyToCastShadows(m_target));
		EXPECT_FALSE(instance->isReadyToRender(m_target)) << "the shadow readiness does not ready the scene passes";
	}
}
