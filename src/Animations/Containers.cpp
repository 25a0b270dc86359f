/*
 * Registers the skeleton container and then the animation clip container with the resource
 * manager, both under the label "Animations".
 */
#include "Containers.hpp"

#include "AnimationClipResource.hpp"
#include "Resources/Manager.hpp"
#include "SkeletonResource.hpp"

namespace Ovl::Animations
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< SkeletonResource >("Skeleton manager", "Animations");
		manager.declareContainer< AnimationClipResource >("Animation clip manager", "Animations");
	}
}
