/*
 * Fills a skeleton resource: the default overload makes a single joint and passes it to the
 * skeleton-taking overload, which checks, indexes and stores it. A refused skeleton leaves the
 * member as it was and marks the load as failed.
 */
#include "SkeletonResource.hpp"

#include "Tracer.hpp"

namespace Ovl::Animations
{
	SkeletonResource::SkeletonResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{
	}

	bool
	SkeletonResource::load ()
	{
		Base::Animation::Skeleton< float > skeleton;
		skeleton.joints.emplace_back().name = "Root";

		return this->load(std::move(skeleton));
	}

	bool
	SkeletonResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceError{ClassId} << "A skeleton is not read from a JSON definition: it comes with its imported model ('" << this->name() << "').";

		return this->setLoadSuccess(false);
	}

	bool
	SkeletonResource::load (Base::Animation::Skeleton< float > && skeleton)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( skeleton.joints.empty() )
		{
			TraceError{ClassId} << "The skeleton '" << this->name() << "' has no joint !";

			return this->setLoadSuccess(false);
		}

		// Animators compute joints in one forward pass, so a joint listed before its parent would
		// read a transform not made yet.
		if ( !skeleton.checkHierarchy() )
		{
			TraceError{ClassId} << "The joints of the skeleton '" << this->name() << "' do not form a hierarchy !";

			return this->setLoadSuccess(false);
		}

		// The index is built before the move, so the skeleton is complete when setLoadSuccess()
		// reports it.
		skeleton.buildNameIndex();
		m_skeleton = std::move(skeleton);

		return this->setLoadSuccess(true);
	}

	size_t
	SkeletonResource::memoryOccupied () const noexcept
	{
		size_t bytes = sizeof(*this) + m_skeleton.joints.capacity() * sizeof(Base::Animation::Joint< float >);

		for ( const auto & joint : m_skeleton.joints )
		{
			// Joint names hold their own storage, which the size of the joint array does not
			// include.
			bytes += joint.name.capacity();
		}

		return bytes;
	}
}
