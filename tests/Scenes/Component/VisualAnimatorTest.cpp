/*
 * Checks when a Visual gets a skeletal animator and which clip that animator starts with. A small
 * renderable double carries the skeleton, the skin, the clips and the start settings; building a
 * Visual from it through the entity's component builder is what creates the animator. One table
 * runs the start choices on a single entity, removing the visual after each case, and two last
 * builds without a usable skeleton expect no animator.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Animations/AnimationClipResource.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "VisualTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Graphics::RenderableInstance::Lighting;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		/** @brief A boxed renderable that carries skeletal data. */
		class SkinnedRenderable final : public Tests::BoxedRenderable, public Graphics::Renderable::SkeletalDataTrait
		{
			public:

				// The box spans -1 to 1 on each axis, the same as the plain renderable used at the
				// end, so the two differ by the skeletal data and not by their bounds.
				SkinnedRenderable () noexcept : BoxedRenderable{Vector3::fill(-1.0F), Vector3::fill(1.0F)} { }

				// The answer follows the skeleton alone: clips or a skin without a skeleton do not
				// count as skeletal data.
				[[nodiscard]] bool hasSkeletalData () const noexcept override { return this->skeleton() != nullptr; }
		};

		[[nodiscard]]
		std::shared_ptr< Animations::AnimationClipResource >
		stillClip (const std::string & name)
		{
			auto clip = std::make_shared< Animations::AnimationClipResource >(Tests::FakeServiceProvider::instance(), name);
			// EXPECT and not ASSERT, since a fatal assertion needs a function that returns void; a
			// failed load is recorded and the clip is returned all the same.
			EXPECT_TRUE(clip->load(Base::Animation::AnimationClip< float >{name, {}, 1.0F}));

			return clip;
		}

		struct StartCase
		{
			// Serves as the trace label, the component's name and the key for its removal, so it
			// must differ from case to case.
			const char * name;
			bool autoPlay;
			const char * startClip;
			bool withClips;
			/* Empty: nothing plays. */
			const char * playing;
			bool warned;
		};
	}

	TEST(VisualAnimator, ASkinnedRenderableGetsAnAnimatorThatStartsAsTheRenderableAsks)
	{
		Scene scene{Tests::makeScene("AnimatedScene", 100.0F)};
		const auto entity = scene.createStaticEntity("Dancer", Frame{});

		auto skeleton = std::make_shared< Animations::SkeletonResource >(Tests::FakeServiceProvider::instance(), "Bones");
		// The skeleton and the clips are loaded once and shared by the cases; each case makes its
		// own renderable around them.
		ASSERT_TRUE(skeleton->load());
		Base::Animation::Skin< float > skin;
		skin.joints = {0};
		// One inverse bind matrix for the one joint listed above: the two arrays go in pairs.
		skin.inverseBindMatrices.resize(1);

		const std::vector< std::shared_ptr< Animations::AnimationClipResource > > clips{stillClip("Idle"), stillClip("Walk")};

		for ( const auto & [name, autoPlay, startClip, withClips, playing, warned] : {
			StartCase{"the first clip by default", true, "", true, "Idle", false},
			StartCase{"the named start clip", true, "Walk", true, "Walk", false},
			StartCase{"no auto-play", false, "Walk", true, "", false},
			StartCase{"an unknown start clip", true, "Run", true, "", true},
			StartCase{"no clip at all", true, "", false, "", false}} )
		{
			SCOPED_TRACE(name);
			// A new capture for each case, so that the warning of the unknown clip is not counted
			// again in the next one.
			const Tests::TraceCapture traces;

			const auto renderable = std::make_shared< SkinnedRenderable >();
			// The skeletal data and the start settings are given before the build, because the
			// animator is started while the visual is being built.
			renderable->setSkeletalData(skeleton, skin, withClips ? clips : std::vector< std::shared_ptr< Animations::AnimationClipResource > >{});
			renderable->setAutoPlay(autoPlay);
			renderable->setStartClip(startClip);

			const auto visual = entity->componentBuilder< Visual >(name).build(renderable, Lighting::Disabled);
			ASSERT_NE(visual, nullptr);
			ASSERT_NE(visual->skeletalAnimator(), nullptr);

			const auto * animator = visual->skeletalAnimator();
			EXPECT_EQ(animator->activeClipName(), playing);
			// The string_view makes this a comparison of characters; two bare const char pointers
			// would compare addresses.
			EXPECT_EQ(animator->isPlaying(), std::string_view{playing} != "");

			if ( animator->isPlaying() )
			{
				EXPECT_EQ(animator->wrap(), Animations::PlaybackWrap::Loop);
			}

			// Counted in every case: "Run" must warn exactly once, while an empty start name
			// without clips, or auto-play turned off, must stay silent.
			EXPECT_EQ(traces.count(Base::Severity::Warning, Visual::ClassId, std::string{"Visual '"} + name + "' of entity 'Dancer' has no clip 'Run' to start: its skeleton stays at rest."), warned ? 1U : 0U);
			ASSERT_TRUE(entity->removeComponent(name));
		}

		/* Without skeletal data (or without a skeleton) there is no animator. */
		const auto plain = std::make_shared< Tests::BoxedRenderable >(Vector3::fill(-1.0F), Vector3::fill(1.0F));
		EXPECT_EQ(entity->componentBuilder< Visual >("Plain").build(plain, Lighting::Disabled)->skeletalAnimator(), nullptr);

		// Skeletal data is never set here, so hasSkeletalData() answers false although the type
		// has the trait.
		const auto boneless = std::make_shared< SkinnedRenderable >();
		EXPECT_EQ(entity->componentBuilder< Visual >("Boneless").build(boneless, Lighting::Disabled)->skeletalAnimator(), nullptr);
	}
}
