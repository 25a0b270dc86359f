#pragma once

#include <cstdint>
#include <string>

#include "Base/Animation.hpp"
#include "Base/ClassIdentity.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Animations
{
	/**
	 * @brief A skeleton as a shared resource: the joints that skinned meshes and their animators refer to. Skeletons come
	 * from imported files (load(skeleton)); the "Default" resource is one root joint at rest.
	 * @note The skeleton is written by its load and read afterwards, without a lock, by any thread. Messages go under
	 * "SkeletonResource".
	 */
	class SkeletonResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("SkeletonResource");
			static constexpr uint8_t Complexity{0};

			SkeletonResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief One root joint named "Root" at rest. */
			bool load () override;

			using ResourceTrait::load;

			/** @brief Refused: skeletons are made by the importers (Error, the resource fails). */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Takes the skeleton (moved in) and rebuilds its name index. A skeleton without joints, or whose joints
			 * name a parent that is not an earlier joint, fails the resource (false, traced).
			 */
			bool load (Base::Animation::Skeleton< float > && skeleton);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The skeleton; empty until loaded. */
			[[nodiscard]]
			const Base::Animation::Skeleton< float > & skeleton () const noexcept { return m_skeleton; }

			[[nodiscard]]
			size_t jointCount () const noexcept { return m_skeleton.joints.size(); }

		private:

			Base::Animation::Skeleton< float > m_skeleton;
	};
}
