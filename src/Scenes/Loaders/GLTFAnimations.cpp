/*
 * Converts each glTF animation into up to two clips, one for the skeleton and one for plain nodes.
 * describeAnimations() first maps nodes to the joints of skin 0, then has readChannel() decode and
 * check each channel before sorting it into either list, or into both. Once an animation's
 * channels are all read, both lists are shifted by one common offset, and appendClip() then
 * measures the duration. That order matters, because a duration is taken from the last key's time.
 */
#include "GLTFParser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "Tracer.hpp"

/* glTF animations into clips: channels of skin 0's skeleton are skeletal, every other one moves a node. */

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		using Channel = Base::Animation::AnimationChannel< float >;

		/** @brief The keys of one glTF channel; false when its times cannot be sampled (the caller drops it). */
		bool
		readChannel (const Document & document, MeshoptBufferCache & cache, const AnimationSampler & sampler, AnimationPath path, float scale, Channel & channel)
		{
			/* Key times without bytes behind them (zeros, or sparse values only) would let a few bytes declare any number of keys. */
			if ( !document.accessors[sampler.input].bufferView )
			{
				return false;
			}

			std::vector< float > times;
			// The reservation stops at 1048576 entries, so a huge declared count does not allocate
			// memory by itself; the vector still grows if more keys really arrive.
			times.reserve(static_cast< size_t >(std::min< uint64_t >(document.accessors[sampler.input].count, uint64_t{1} << 20)));

			if ( !readAccessor< float >(document, cache, sampler.input, 1, [&times] (uint64_t, const float * value) { times.push_back(value[0]); }) )
			{
				return false;
			}

			/* Sampling searches the keys by time: they must be finite and never go back. */
			for ( size_t index = 0; index < times.size(); ++index )
			{
				// Equal neighbours pass: 0, 0.5, 0.5 is kept while 0, 0.5, 0.4 is dropped. The
				// finite test is needed separately because comparisons with NaN are false and
				// would let it through.
				if ( !std::isfinite(times[index]) || (index > 0 && times[index] < times[index - 1]) )
				{
					return false;
				}
			}

			const bool rotation = path == AnimationPath::Rotation;
			// Every path other than rotation is read as three components, so the caller must
			// filter out morph weights beforehand.
			const uint32_t components = rotation ? 4 : 3;
			const bool cubic = sampler.interpolation == Interpolation::CubicSpline;
			// A cubic spline stores three outputs for each key, in this order: in-tangent, value,
			// out-tangent.
			const uint64_t perKey = cubic ? 3 : 1;
			std::vector< std::array< float, 4 > > outputs;
			outputs.reserve(static_cast< size_t >(std::min< uint64_t >(document.accessors[sampler.output].count, uint64_t{1} << 20)));

			// Ten cubic keys can use 30 outputs.
			const auto needed = times.size() * perKey;

			if ( !readAccessor< float >(document, cache, sampler.output, components, [&] (uint64_t, const float * value) {
				/* Outputs beyond what the times can use are not kept. */
				if ( outputs.size() >= needed )
				{
					return;
				}

				std::array< float, 4 > element{value[0], value[1], value[2], rotation ? value[3] : 0.0F};

				// Only translations are lengths and take the loader's scale. Cubic tangents pass
				// through here too, so they stay consistent with the values they belong to.
				if ( path == AnimationPath::Translation )
				{
					element[0] *= scale;
					element[1] *= scale;
					element[2] *= scale;
				}

				outputs.push_back(element);
			}) )
			{
				return false;
			}

			channel.targetPath = path == AnimationPath::Rotation ? Base::Animation::TargetPath::Rotation :
				(path == AnimationPath::Scale ? Base::Animation::TargetPath::Scale : Base::Animation::TargetPath::Translation);
			channel.interpolation = cubic ? Base::Animation::Interpolation::CubicSpline :
				(sampler.interpolation == Interpolation::Step ? Base::Animation::Interpolation::Step : Base::Animation::Interpolation::Linear);
			// A key needs both its time and its full set of outputs. With 5 times and 13 cubic
			// outputs, 13 / 3 gives 4 keys and the odd output is ignored. No outputs at all gives
			// a channel without keys, which still counts as read.
			const auto keys = std::min< uint64_t >(times.size(), outputs.size() / perKey);

			for ( uint64_t key = 0; key < keys; ++key )
			{
				// For cubic key 2 the outputs are 6 (in-tangent), 7 (value) and 8 (out-tangent);
				// otherwise output 2 is the value.
				const auto & value = outputs[cubic ? 3 * key + 1 : key];

				// A channel fills just one of its two key lists, which firstTime() and lastTime()
				// rely on.
				if ( rotation )
				{
					auto & frame = channel.rotationKeys.emplace_back();
					frame.time = times[key];
					frame.value = {value[0], value[1], value[2], value[3]};

					if ( cubic )
					{
						const auto & in = outputs[3 * key];
						const auto & out = outputs[3 * key + 2];
						frame.inTangent = {in[0], in[1], in[2], in[3]};
						frame.outTangent = {out[0], out[1], out[2], out[3]};
					}
				}
				else
				{
					auto & frame = channel.vectorKeys.emplace_back();
					frame.time = times[key];
					frame.value = {value[0], value[1], value[2]};

					if ( cubic )
					{
						const auto & in = outputs[3 * key];
						const auto & out = outputs[3 * key + 2];
						frame.inTangent = {in[0], in[1], in[2]};
						frame.outTangent = {out[0], out[1], out[2]};
					}
				}
			}

			return true;
		}

		// The first key is the earliest because readChannel() refuses times that go back. A
		// channel without keys answers infinity, so it never lowers the minimum taken over
		// channels.
		[[nodiscard]]
		float
		firstTime (const Channel & channel) noexcept
		{
			if ( !channel.vectorKeys.empty() )
			{
				return channel.vectorKeys.front().time;
			}

			return channel.rotationKeys.empty() ? std::numeric_limits< float >::infinity() : channel.rotationKeys.front().time;
		}

		// The counterpart of firstTime(): 0 for a channel without keys leaves the maximum in
		// appendClip() alone.
		[[nodiscard]]
		float
		lastTime (const Channel & channel) noexcept
		{
			if ( !channel.vectorKeys.empty() )
			{
				return channel.vectorKeys.back().time;
			}

			return channel.rotationKeys.empty() ? 0.0F : channel.rotationKeys.back().time;
		}

		void
		shift (Channel & channel, float offset) noexcept
		{
			for ( auto & key : channel.vectorKeys )
			{
				key.time -= offset;
			}

			for ( auto & key : channel.rotationKeys )
			{
				key.time -= offset;
			}
		}

		// Takes over the channels and raises the clip's duration to the latest key among them:
		// channels ending at 2.5 and 4 give 4. The times must already be shifted, or the duration
		// would include the delay before the first key.
		void
		appendClip (std::vector< Clip > & clips, const std::string & resourceName, const std::string & name, std::vector< Channel > && channels)
		{
			auto & clip = clips.emplace_back();
			clip.resourceName = resourceName;
			clip.clip.name = name;
			clip.clip.channels = std::move(channels);

			for ( const auto & channel : clip.clip.channels )
			{
				clip.clip.duration = std::max(clip.clip.duration, lastTime(channel));
			}
		}
	}

	void
	describeAnimations (const Document & document, const std::string & prefix, const LoaderOptions & options, Asset & asset)
	{
		/* Only skin 0's skeleton plays skeletal clips; the nodes it carries are driven as nodes too. */
		std::unordered_map< uint64_t, int32_t > jointOfNode;
		// Nodes that the skeleton layout includes although skin 0 does not list them as joints.
		std::unordered_set< uint64_t > carried;

		if ( !document.skins.empty() )
		{
			const auto layout = skeletonLayout(document, 0, parentList(document));
			jointOfNode = layout.jointOfNode;
			const std::unordered_set< uint64_t > joints(document.skins[0].joints.begin(), document.skins[0].joints.end());

			for ( const auto & [node, joint] : jointOfNode )
			{
				if ( !joints.contains(node) )
				{
					carried.insert(node);
				}
			}
		}

		// An animation adds at most one clip to each list, so these reservations suffice.
		asset.skeletalClips.reserve(document.animations.size());
		asset.nodeClips.reserve(document.animations.size());

		for ( size_t animationIndex = 0; animationIndex < document.animations.size(); ++animationIndex )
		{
			const auto & animation = document.animations[animationIndex];
			const auto name = animation.name.empty() ? "clip_" + std::to_string(animationIndex) : animation.name;
			std::vector< Channel > skeletal;
			std::vector< Channel > nodal;

			for ( size_t channelIndex = 0; channelIndex < animation.channels.size(); ++channelIndex )
			{
				const auto & source = animation.channels[channelIndex];

				// glTF allows a channel without a target node; there is nothing to drive then, and
				// morph weights have no clip form here.
				if ( !source.node || source.path == AnimationPath::Weights )
				{
					continue;
				}

				Channel channel;

				if ( !readChannel(document, *asset.meshoptCache, animation.samplers[source.sampler], source.path, options.scale, channel) )
				{
					TraceWarning{TracerTag} << "The channel #" << channelIndex << " of the animation '" << name << "' has key times that are not finite and non-decreasing, or data that cannot be read: dropped.";

					continue;
				}

				const auto joint = jointOfNode.find(*source.node);

				if ( joint == jointOfNode.end() )
				{
					// In a node clip this field holds the node's index in the document, not a
					// joint number.
					channel.targetJoint = static_cast< int32_t >(*source.node);
					nodal.push_back(std::move(channel));

					continue;
				}

				// The copy must be made before the channel is moved into the skeletal list below.
				// Both keep the same keys and differ only in their target.
				if ( carried.contains(*source.node) )
				{
					auto copy = channel;
					copy.targetJoint = static_cast< int32_t >(*source.node);
					nodal.push_back(std::move(copy));
				}

				channel.targetJoint = joint->second;
				skeletal.push_back(std::move(channel));
			}

			/* The clip starts at its earliest key. */
			float earliest = std::numeric_limits< float >::infinity();

			// Both lists share one minimum so that the skeletal and node clips stay in step:
			// starts at 1.5 and 2 become 0 and 0.5.
			for ( const auto * list : {&skeletal, &nodal} )
			{
				for ( const auto & channel : *list )
				{
					earliest = std::min(earliest, firstTime(channel));
				}
			}

			// The minimum stays infinite when no channel has a key, and subtracting it would ruin
			// the times. A clip starting at 0 or before is left as it is.
			if ( std::isfinite(earliest) && earliest > 0.0F )
			{
				for ( auto * list : {&skeletal, &nodal} )
				{
					for ( auto & channel : *list )
					{
						shift(channel, earliest);
					}
				}
			}

			// A list without channels makes no clip. When both exist they share the clip name and
			// differ in resource name: prefix "hero" and animation "run" give "hero/animation/run"
			// and "hero/node-animation/run".
			if ( !skeletal.empty() )
			{
				appendClip(asset.skeletalClips, prefix + "/animation/" + name, name, std::move(skeletal));
			}

			if ( !nodal.empty() )
			{
				appendClip(asset.nodeClips, prefix + "/node-animation/" + name, name, std::move(nodal));
			}
		}
	}
}
