#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Logging.hpp"
#include "Math/Interpolation.hpp"
#include "Math/Matrix.hpp"
#include "Math/Quaternion.hpp"
#include "Math/Vector.hpp"

/**
 * @brief The plain data of skeletal and node animation: keyframed channels sampled at a time,
 * skeletons (ordered joints with a name index) and skins.
 * @note Everything here is a plain value. Sampling is const, allocation-free and may run on
 * several threads over the same channel. The optional checks log one Error under the tag "Animation".
 */
namespace Ovl::Base::Animation
{
	/** @brief What a channel animates. */
	enum class TargetPath : uint8_t
	{
		Translation = 0,
		Rotation = 1,
		Scale = 2
	};

	/** @brief How a channel blends between two keys. Any value other than Step and CubicSpline samples as Linear. */
	enum class Interpolation : uint8_t
	{
		Step = 0,
		Linear = 1,
		CubicSpline = 2
	};

	/** @brief A key of a translation or scale channel. The tangents are read by CubicSpline channels only. */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct VectorKeyFrame
	{
		number_t time{0};
		Math::Vector< 3, number_t > value{};
		Math::Vector< 3, number_t > inTangent{};
		Math::Vector< 3, number_t > outTangent{};
	};

	/** @brief A key of a rotation channel. The tangents are read by CubicSpline channels only. */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct RotationKeyFrame
	{
		number_t time{0};
		Math::Quaternion< number_t > value{};
		Math::Quaternion< number_t > inTangent{0, 0, 0, 0};
		Math::Quaternion< number_t > outTangent{0, 0, 0, 0};
	};

	/**
	 * @brief The keys of one animated property of one joint (or scene node).
	 * @note Keys are expected in increasing time order (validate() checks it). Whatever the keys hold,
	 * sampling stays within the key array: any time is accepted, an empty channel gives the default value.
	 */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct AnimationChannel
	{
		using Vector3 = Math::Vector< 3, number_t >;
		using Quaternion = Math::Quaternion< number_t >;

		/** @brief The animated joint or node; consumers ignore a negative index or one beyond their joints. */
		int32_t targetJoint{-1};
		TargetPath targetPath{TargetPath::Translation};
		Interpolation interpolation{Interpolation::Linear};
		/** @brief The keys of translation and scale channels. */
		std::vector< VectorKeyFrame< number_t > > vectorKeys;
		/** @brief The keys of rotation channels. */
		std::vector< RotationKeyFrame< number_t > > rotationKeys;

		/**
		 * @brief Samples the vector keys at a time.
		 * @return The zero vector without keys; the first (last) key's value at or before the first
		 * (at or after the last) key; otherwise the value of the segment holding the time.
		 */
		[[nodiscard]]
		Vector3
		sampleVector (number_t time) const noexcept
		{
			return sample(vectorKeys, time, [this] (const auto & from, const auto & to, number_t duration, number_t u) {
				if ( interpolation == Interpolation::CubicSpline )
				{
					return Math::cubicSplineInterpolation(from.value, from.outTangent, to.value, to.inTangent, duration, u);
				}

				return from.value + (to.value - from.value) * u;
			});
		}

		/**
		 * @brief Samples the rotation keys at a time.
		 * @return The identity without keys; the end keys' values outside the key range; otherwise a
		 * cubic spline point scaled to unit length (CubicSpline) or the spherical blend of the segment's
		 * keys (Linear, not normalised).
		 */
		[[nodiscard]]
		Quaternion
		sampleQuaternion (number_t time) const noexcept
		{
			return sample(rotationKeys, time, [this] (const auto & from, const auto & to, number_t duration, number_t u) {
				if ( interpolation == Interpolation::CubicSpline )
				{
					auto result = Math::cubicSplineInterpolation(from.value, from.outTangent, to.value, to.inTangent, duration, u);

					return result.normalize();
				}

				return Quaternion::slerp(from.value, to.value, u, number_t(0.05));
			});
		}

		/**
		 * @brief Checks the keys that the target path uses (rotation keys for Rotation, vector keys otherwise).
		 * @return False, after one Error message, when the path is unknown or a key time is not finite or
		 * lies before the previous key's time. Equal times are accepted.
		 */
		[[nodiscard]]
		bool
		validate () const
		{
			if ( static_cast< uint8_t >(targetPath) > static_cast< uint8_t >(TargetPath::Scale) )
			{
				Logging::log(Severity::Error, "Animation", "the channel has the unknown target path " + std::to_string(static_cast< unsigned int >(targetPath)) + '.');

				return false;
			}

			return targetPath == TargetPath::Rotation ? validateTimes(rotationKeys) : validateTimes(vectorKeys);
		}

	private:

		/* The shared key search; blend(from, to, duration, u) evaluates a non-Step segment. */
		template< typename key_t, typename blend_t >
		auto
		sample (const std::vector< key_t > & keys, number_t time, const blend_t & blend) const noexcept -> decltype(key_t::value)
		{
			const auto count = keys.size();

			if ( count == 0 )
			{
				return {};
			}

			if ( count == 1 || time <= keys.front().time )
			{
				return keys.front().value;
			}

			if ( time >= keys.back().time )
			{
				return keys.back().value;
			}

			/* Invariant: keys[low].time <= time < keys[high].time (also with unsorted keys). */
			size_t low = 0;
			size_t high = count - 1;

			while ( low + 1 < high )
			{
				const auto middle = low + (high - low) / 2;

				if ( time >= keys[middle].time )
				{
					low = middle;
				}
				else
				{
					high = middle;
				}
			}

			const auto & from = keys[low];
			const auto & to = keys[low + 1];

			if ( interpolation == Interpolation::Step )
			{
				return from.value;
			}

			const auto duration = to.time - from.time;
			const auto u = duration > number_t(0) ? (time - from.time) / duration : number_t(0);

			return blend(from, to, duration, u);
		}

		template< typename key_t >
		static bool
		validateTimes (const std::vector< key_t > & keys)
		{
			for ( size_t index = 0; index < keys.size(); ++index )
			{
				const auto time = keys[index].time;

				if ( !std::isfinite(time) )
				{
					Logging::log(Severity::Error, "Animation", "the key " + std::to_string(index) + " of the channel has a time that is not finite.");

					return false;
				}

				if ( index > 0 && time < keys[index - 1].time )
				{
					Logging::log(Severity::Error, "Animation", "the key " + std::to_string(index) + " of the channel comes before the previous key in time.");

					return false;
				}
			}

			return true;
		}
	};

	/** @brief One joint of a skeleton. The default joint is a nameless root at rest. */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct Joint
	{
		/** @brief May be empty. */
		std::string name;
		/** @brief −1 for a root joint. */
		int32_t parentIndex{-1};
		Math::Vector< 3, number_t > localTranslation{};
		Math::Quaternion< number_t > localRotation{};
		Math::Vector< 3, number_t > localScale{1, 1, 1};
		Math::Matrix< 4, number_t > matrix{};
	};

	/**
	 * @brief Joints in the loaders' order and an index from joint name to joint position.
	 * @note The index reflects the joints as of the last buildNameIndex(). Animators need each joint's
	 * parent to be −1 or an earlier joint; checkHierarchy() tells, nothing else here requires it.
	 */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct Skeleton
	{
		/* Lets find() take a string view without building a string. */
		struct NameHash
		{
			using is_transparent = void;

			[[nodiscard]]
			size_t
			operator() (std::string_view name) const noexcept
			{
				return std::hash< std::string_view >{}(name);
			}
		};

		std::vector< Joint< number_t > > joints;
		std::unordered_map< std::string, int32_t, NameHash, std::equal_to<> > nameIndex;

		/**
		 * @brief Rebuilds the name index from the joints: every named joint maps to its position; of joints
		 * sharing a name the later one wins; nameless joints are not indexed (nor joints beyond the 32-bit range).
		 */
		void
		buildNameIndex ()
		{
			if ( !nameIndex.empty() )
			{
				nameIndex.clear();
			}

			nameIndex.reserve(joints.size());

			const auto count = std::min< size_t >(joints.size(), static_cast< size_t >(std::numeric_limits< int32_t >::max()) + 1);

			for ( size_t index = 0; index < count; ++index )
			{
				if ( !joints[index].name.empty() )
				{
					nameIndex.insert_or_assign(joints[index].name, static_cast< int32_t >(index));
				}
			}
		}

		/** @brief The position of the joint with this name in the name index, or −1 when it is absent. */
		[[nodiscard]]
		int32_t
		findJoint (std::string_view name) const noexcept
		{
			const auto found = nameIndex.find(name);

			return found != nameIndex.end() ? found->second : -1;
		}

		/** @brief The positions of the joints whose parent index is −1, in increasing order. */
		[[nodiscard]]
		std::vector< uint64_t >
		rootJoints () const
		{
			std::vector< uint64_t > roots;

			for ( size_t index = 0; index < joints.size(); ++index )
			{
				if ( joints[index].parentIndex == -1 )
				{
					roots.push_back(index);
				}
			}

			return roots;
		}

		/** @brief True when each joint's parent is −1 or an earlier joint; otherwise false after one Error message. */
		[[nodiscard]]
		bool
		checkHierarchy () const
		{
			for ( size_t index = 0; index < joints.size(); ++index )
			{
				const auto parent = joints[index].parentIndex;

				if ( parent != -1 && (parent < 0 || static_cast< size_t >(parent) >= index) )
				{
					Logging::log(Severity::Error, "Animation",
						"the joint " + std::to_string(index) + " has the parent " + std::to_string(parent) + ", which is neither -1 nor an earlier joint.");

					return false;
				}
			}

			return true;
		}
	};

	/** @brief The joints that a mesh's vertices refer to: skinning slot i is the skeleton joint joints[i]. */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct Skin
	{
		/** @brief Skeleton joint indices, one per skinning slot. */
		std::vector< int32_t > joints;
		/** @brief One per skinning slot. */
		std::vector< Math::Matrix< 4, number_t > > inverseBindMatrices;
		/** @brief The parent transform of the skeleton's root joints. */
		Math::Matrix< 4, number_t > rootTransform{};

		/**
		 * @brief True when there is one inverse bind matrix per slot and every slot names a joint of a
		 * skeleton of this many joints; otherwise false after one Error message.
		 */
		[[nodiscard]]
		bool
		validate (size_t skeletonJointCount) const
		{
			if ( inverseBindMatrices.size() != joints.size() )
			{
				Logging::log(Severity::Error, "Animation",
					"the skin has " + std::to_string(inverseBindMatrices.size()) + " inverse bind matrices for " + std::to_string(joints.size()) + " joints.");

				return false;
			}

			for ( size_t slot = 0; slot < joints.size(); ++slot )
			{
				if ( joints[slot] < 0 || static_cast< size_t >(joints[slot]) >= skeletonJointCount )
				{
					Logging::log(Severity::Error, "Animation",
						"the skin slot " + std::to_string(slot) + " names the joint " + std::to_string(joints[slot]) + ", outside a skeleton of " +
						std::to_string(skeletonJointCount) + " joints.");

					return false;
				}
			}

			return true;
		}
	};

	/** @brief A clip: its name, its channels (targets as its user defines: joints or nodes) and its duration in seconds. */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct AnimationClip
	{
		std::string name;
		std::vector< AnimationChannel< number_t > > channels;
		number_t duration{0};
	};

	extern template struct AnimationChannel< float >;
	extern template struct AnimationClip< float >;
	extern template struct Joint< float >;
	extern template struct Skeleton< float >;
	extern template struct Skin< float >;
}
