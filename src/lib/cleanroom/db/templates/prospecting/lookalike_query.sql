{{template "PreprocessAudiences" .}}

{{template "ComputeLookalikeIntersection" .}}

{{template "CreateFeatureInformationValueFunction" .}}

{{template "CreateFeaturesTable" .}}

{{template "CreateTrainingClustersTable" .}}

{{template "LookalikeCreateModelAndWeightsTable" .}}
